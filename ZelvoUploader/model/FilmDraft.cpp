/*
 * Holds the film being prepared and signals when it changes. Plain values go through one helper
 * that stores and signals only on a real difference, while the measured info and the poster follow
 * their own rule. The measuring coroutine probes the file and makes the poster off the main
 * thread, then feeds the results through the same setters. The info and the picked set both shape
 * the plan, so a change to either also emits planChanged.
 */
#include "FilmDraft.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "media/Ladder.h"
#include "media/Poster.h"
#include "media/Probe.h"
#include "media/UploadChoices.h"
#include "model/Convert.h"
#include "model/OffMain.h"

namespace zelvo {

namespace {

// Stores `value` and emits each of `changed`, in order, unless `field`
// already equals it.
template <class T, class U, class... Signals>
void assign(FilmDraft* film, T& field, U&& value, Signals... changed)
{
    if (field == value)
        return;
    // Stored before any signal goes out, so a handler that reads the property back sees the new
    // value.
    field = std::forward<U>(value);
    ((film->*changed)(), ...);
}

} // namespace

FilmDraft::FilmDraft(QObject* parent) : QObject(parent)
{
}

void FilmDraft::setProjectId(const QString& id)
{
    assign(this, projectId_, id, &FilmDraft::projectIdChanged);
}

void FilmDraft::setFile(const QUrl& file)
{
    assign(this, file_, file, &FilmDraft::fileChanged);
}

// Here, in setThumb the values have no cheap equality: anything but none
// after none counts as a change.
void FilmDraft::setInfo(std::optional<MediaInfo> info)
{
    if (!info_ && !info)
        return;
    info_ = std::move(info);
    emit infoChanged();
    emit planChanged();
}

QVariant FilmDraft::infoValue() const
{
    return info_ ? QVariant(toVariant(*info_)) : QVariant();
}

void FilmDraft::setName(const QString& name)
{
    assign(this, name_, name, &FilmDraft::nameChanged);
}

void FilmDraft::setThumb(const QImage& image, const QByteArray& jpeg)
{
    if (thumb_.isNull() && image.isNull())
        return;
    thumb_ = image;
    // The bytes are dropped with the image, so thumbUrl() is empty whenever there is no picture.
    thumbJpeg_ = image.isNull() ? QByteArray() : jpeg;
    emit thumbChanged();
}

QUrl FilmDraft::thumbUrl() const
{
    if (thumbJpeg_.isEmpty())
        return {};
    return QUrl(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(thumbJpeg_.toBase64()));
}

void FilmDraft::setPicked(std::set<int> picked)
{
    assign(this, picked_, std::move(picked), &FilmDraft::pickedChanged, &FilmDraft::planChanged);
}

QVariantList FilmDraft::pickedValue() const
{
    // The set is ordered, so the list comes out ascending without duplicates: the default picks
    // read 720, 1080.
    QVariantList out;
    for (int q : picked_)
        out << q;
    return out;
}

void FilmDraft::setPickedValue(const QVariantList& picked)
{
    std::set<int> values;
    for (const QVariant& v : picked)
        values.insert(v.toInt());
    setPicked(std::move(values));
}

void FilmDraft::pick(int shortSide, bool on)
{
    // Works on a copy and hands it to setPicked, so adding a rendition already there, or removing
    // an absent one, emits nothing.
    std::set<int> values = picked_;
    if (on)
        values.insert(shortSide);
    else
        values.erase(shortSide);
    setPicked(std::move(values));
}

void FilmDraft::setRawOriginal(bool on)
{
    assign(this, rawOriginal_, on, &FilmDraft::rawOriginalChanged);
}

std::vector<int> FilmDraft::offeredQualities() const
{
    return info_ ? availableQualities(*info_) : std::vector<int>{};
}

QVariantList FilmDraft::offered() const
{
    QVariantList out;
    for (int q : offeredQualities())
        out << q;
    return out;
}

JobOptions FilmDraft::chosenOptions() const
{
    JobOptions options;
    options.projectId = projectId_.toStdString();
    options.name = uploadName(name_.toStdString());
    // Both sets are passed because the picks are kept apart from what the file allows: opening
    // another film does not alter picked_.
    options.qualities = chosenQualities(offeredQualities(), picked_);
    options.rawOriginal = rawOriginal_;
    return options;
}

void FilmDraft::clear()
{
    // Name, project, picks and the raw-original choice stay as they are for the next film.
    setInfo(std::nullopt);
    setFile(QUrl());
    setThumb(QImage(), {});
}

// The URL is taken by value because the coroutine's frame must own it across the suspensions.
QCoro::Task<> FilmDraft::measure(QUrl file)
{
    std::filesystem::path path = file.toLocalFile().toStdString();
    auto measuring = offMain(alive_, [path] { return probe(path); });
    // A failed probe throws here, before any setter has run, so the draft still describes the
    // previous film.
    MediaInfo info = co_await measuring;
    setFile(file);
    setInfo(info);
    setName(QString::fromStdString(nameWithoutExtension(QFileInfo(file.toLocalFile()).fileName().toStdString())));
    // A movie without a poster still opens; the frame just stays dark.
    QByteArray jpeg;
    try {
        auto grabbing = offMain(alive_, [path, d = info.duration] { return posterJPEG(path, d); });
        std::string bytes = co_await grabbing;
        jpeg = QByteArray::fromStdString(bytes);
    } catch (...) {
    }
    // Bytes that do not decode give a null image, which setThumb treats as no poster.
    if (!jpeg.isEmpty())
        setThumb(QImage::fromData(jpeg, "JPEG"), jpeg);
}

void FilmDraft::setListNote(const QString& note)
{
    listNote_ = note;
    emit listChanged();
}

void FilmDraft::setListRow(int row)
{
    listRow_ = row;
    updateListPosition();
    emit listChanged();
}

// "第 2 部，共 5 部" for the film under way; films that join meanwhile count.
void FilmDraft::updateListPosition()
{
    if (listRow_ < 0) {
        listPosition_.clear();
        return;
    }
    // Only sendable films count, and the current row counts itself. With rows 0 to 5, row 0 not
    // sendable and listRow_ 2, `at` is 2 and `total` 5, so the text says film 2 of 5.
    int total = 0, at = 0;
    for (int r = 0; r < films_.count(); ++r)
        if (films_.at(r).sendable()) {
            ++total;
            at += r <= listRow_ ? 1 : 0;
        }
    listPosition_ = QCoreApplication::translate("Model", "第 %1 部，共 %2 部").arg(at).arg(total);
}

} // namespace zelvo
