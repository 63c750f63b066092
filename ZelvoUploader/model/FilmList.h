// The films of a list on the upload screen (several chosen or dropped at
// once, a folder, or a watched folder): per film its name, measurements,
// the renditions it offers, whether it can be sent at all, and once sent its
// result. A list model for QML; changed on the main thread only.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QStringList>

#include "job/Journal.h"
#include "media/MediaInfo.h"

namespace zelvo {

struct FilmEntry {
    enum State { Waiting, Running, Done, Failed, Stopped };

    std::filesystem::path file;
    std::optional<MediaInfo> info;
    QString unfit; // why it cannot be sent (not measurable); empty when it can
    State state = Waiting;
    QString address;                             // Done: the version's page
    int number = 0;                              // Done: the version's number
    QStringList failures;                        // Done: renditions that failed
    QString error;                               // Failed: why
    std::optional<FileStamp> stamp;              // the film as it was when its upload began
    bool kept = false;                           // Failed, but kept to be continued later
    std::string projectId;                       // a watched folder's project; empty: the list's
    int attempts = 0;                            // a watched film's tries that failed for a cause that may pass
    std::chrono::steady_clock::time_point named; // when its failing was last said

    bool sendable() const { return info && unfit.isEmpty(); }
};

class FilmList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // What the films that can be sent offer together, largest first; and how
    // many of them still wait to be sent.
    Q_PROPERTY(QVariantList offered READ offered NOTIFY summaryChanged)
    Q_PROPERTY(int waiting READ waiting NOTIFY summaryChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        PathRole,
        MeasuresRole,
        OfferedRole,
        UnfitRole,
        StateRole,
        AddressRole,
        NumberRole,
        FailuresRole,
        ErrorRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(films_.size()); }
    const std::vector<FilmEntry>& films() const { return films_; }
    const FilmEntry& at(int row) const { return films_.at(static_cast<std::size_t>(row)); }
    bool contains(const std::filesystem::path& file) const;
    QVariantList offered() const;
    int waiting() const;

    void setFilms(std::vector<FilmEntry> films);
    void append(FilmEntry film);
    void remove(int row);
    // Changes one film and tells the views.
    template <class F>
    void change(int row, F&& edit)
    {
        edit(films_.at(static_cast<std::size_t>(row)));
        emit dataChanged(index(row), index(row));
        emit summaryChanged();
    }

    // "1920×1080 · 25 帧/秒 · 2:05" for the list's line.
    static QString measures(const MediaInfo& info);

signals:
    void countChanged();
    void summaryChanged();

private:
    std::vector<FilmEntry> films_;
};

} // namespace zelvo
