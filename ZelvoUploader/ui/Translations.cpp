#include "ui/Translations.h"

#include "common/Messages.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QTranslator>

namespace zelvo::ui {

namespace {

// What Debian's catalogues of Qt 6.4 leave in English in the file chooser
// that Qt draws itself when the desktop offers none.
class DrawnDialogTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        static const QHash<QByteArray, QString> texts{
            {"FileDialog/File name", QStringLiteral("文件名")},
            {"FileDialog/Filter", QStringLiteral("类型")},
            {"FolderDialog/Folder", QStringLiteral("文件夹")},
        };
        return texts.value(QByteArray(context) + '/' + source);
    }
};

} // namespace

void installTranslations(QCoreApplication& app)
{
    // The core's words (errors, the site's and the media's) come from the
    // same gettext catalogue as the command line's.
    startMessages("zelvo-uploader");
    if (!chineseDesktop()) {
        // The window's texts in English; Qt's own are English already.
        auto* t = new QTranslator(&app);
        if (t->load(QStringLiteral(":/i18n/zelvo-uploader_en.qm")))
            QCoreApplication::installTranslator(t);
        else
            delete t;
        return;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase_zh_CN", "qtdeclarative_zh_CN"}) {
        auto* t = new QTranslator(&app);
        if (t->load(QString::fromLatin1(catalogue), folder))
            QCoreApplication::installTranslator(t);
        else
            delete t;
    }
    QCoreApplication::installTranslator(new DrawnDialogTexts(&app));
}

} // namespace zelvo::ui
