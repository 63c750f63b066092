// The film or list being prepared: the opened movie file with what was
// measured of it, its poster, its name and project, the renditions picked,
// and the list of films when several were chosen (or a folder), with where
// a run of it stands. The model opens the films and runs them.
//
// For QML:
//   file      a file URL; empty when none is opened
//   info      null, or {duration, width, height, fps, codec, bitrate, canRemux, shortSide}
//   thumb     the poster as a QImage (null when none); QML shows `thumbUrl`,
//             the same JPEG as a data: URL (empty when none)
//   picked    [short side, …]
//   offered   the renditions the opened file allows, in display order
//   films     the list of films (a FilmList); empty for one film
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "job/Job.h"
#include "media/MediaInfo.h"
#include "model/FilmList.h"

namespace zelvo {

class FilmDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns the film being prepared.")

    Q_PROPERTY(QString projectId READ projectId WRITE setProjectId NOTIFY projectIdChanged)
    Q_PROPERTY(QUrl file READ file NOTIFY fileChanged)
    Q_PROPERTY(QVariant info READ infoValue NOTIFY infoChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QImage thumb READ thumb NOTIFY thumbChanged)
    Q_PROPERTY(QUrl thumbUrl READ thumbUrl NOTIFY thumbChanged)
    Q_PROPERTY(QVariantList picked READ pickedValue WRITE setPickedValue NOTIFY pickedChanged)
    Q_PROPERTY(bool rawOriginal READ rawOriginal WRITE setRawOriginal NOTIFY rawOriginalChanged)
    Q_PROPERTY(QVariantList offered READ offered NOTIFY infoChanged)
    // A list of films: the films, a note on what was skipped, and while it
    // runs "第 2 部，共 5 部".
    Q_PROPERTY(QObject* films READ filmsObject CONSTANT)
    Q_PROPERTY(bool listed READ listed NOTIFY listChanged)
    Q_PROPERTY(QString listNote READ listNote NOTIFY listChanged)
    Q_PROPERTY(QString listPosition READ listPosition NOTIFY listChanged)
    // The row of the film under way; -1 when none.
    Q_PROPERTY(int listRow READ listRow NOTIFY listChanged)

public:
    explicit FilmDraft(QObject* parent = nullptr);

    QString projectId() const { return projectId_; }
    void setProjectId(const QString& id);
    QUrl file() const { return file_; }
    void setFile(const QUrl& file);
    const std::optional<MediaInfo>& info() const { return info_; }
    void setInfo(std::optional<MediaInfo> info);
    QVariant infoValue() const;
    QString name() const { return name_; }
    void setName(const QString& name);
    QImage thumb() const { return thumb_; }
    QUrl thumbUrl() const;
    void setThumb(const QImage& image, const QByteArray& jpeg);
    const std::set<int>& picked() const { return picked_; }
    void setPicked(std::set<int> picked);
    QVariantList pickedValue() const;
    void setPickedValue(const QVariantList& picked);
    // Adds a rendition to `picked` or removes it.
    Q_INVOKABLE void pick(int shortSide, bool on);
    bool rawOriginal() const { return rawOriginal_; }
    void setRawOriginal(bool on);
    std::vector<int> offeredQualities() const;
    QVariantList offered() const;
    // The film's upload as chosen now.
    JobOptions chosenOptions() const;
    // No film opened: the frame is empty.
    void clear();
    // Opens `file`: measured (throws when it is no movie), named after the
    // file, and its poster made.
    QCoro::Task<> measure(QUrl file);

    FilmList& films() { return films_; }
    const FilmList& films() const { return films_; }
    QObject* filmsObject() { return &films_; }
    bool listed() const { return films_.count() > 0; }
    QString listNote() const { return listNote_; }
    void setListNote(const QString& note);
    QString listPosition() const { return listPosition_; }
    int listRow() const { return listRow_; }
    // The film under way, -1 for none; "第 2 部，共 5 部" follows it.
    void setListRow(int row);
    // Films that join or leave meanwhile count.
    void updateListPosition();
    // Films handed over while a single film uploads: they follow it, as a list.
    void queue(const QList<QUrl>& files) { queued_ += files; }
    QList<QUrl> takeQueued() { return std::exchange(queued_, {}); }

signals:
    void projectIdChanged();
    void fileChanged();
    void infoChanged();
    void nameChanged();
    void thumbChanged();
    void pickedChanged();
    void rawOriginalChanged();
    void listChanged();
    // What the run would make changed: the renditions offered or picked.
    void planChanged();

private:
    // Work posted back to the main thread is dropped once this is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    QString projectId_;
    QUrl file_;
    std::optional<MediaInfo> info_;
    QString name_;
    QImage thumb_;
    QByteArray thumbJpeg_;
    std::set<int> picked_{1080, 720};
    bool rawOriginal_ = false;
    FilmList films_;
    QString listNote_;
    QString listPosition_;
    int listRow_ = -1;
    QList<QUrl> queued_;
};

} // namespace zelvo
