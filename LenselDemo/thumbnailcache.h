#ifndef THUMBNAILCACHE_H
#define THUMBNAILCACHE_H

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <list>
#include <utility>

// Thumbnail pictures already scaled to their box, one per image file, so that a
// repaint does not read and decode the file again. An entry holds for one version
// of its file (size, modification and change times, inode): a file replaced on disk
// misses.
// Least recently used entries go first once the byte or the count bound is
// reached. GUI thread only: no locking.
class ThumbnailCache
{
public:
    // What tells one version of a file from another.
    struct FileVersion
    {
        int64_t size = -1;
        int64_t mtimeNs = 0;
        int64_t ctimeNs = 0; // also moves when the file's permissions change
        uint64_t inode = 0;
        uint64_t device = 0;

        bool isValid() const { return size >= 0; }
        bool operator==(const FileVersion& o) const
        {
            return size == o.size && mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs && inode == o.inode
                && device == o.device;
        }
        bool operator!=(const FileVersion& o) const { return !(*this == o); }

        // The version of the file at path now; invalid when it cannot be read.
        static FileVersion of(const QString& path);
    };

    struct Entry
    {
        FileVersion version;
        QSize decodedSize; // the decoder's width x height; empty when the file gave no picture
        QImage picture; // scaled to the drawn size; null when there is nothing to draw
    };

    // A thumbnail is about 22 KB (85 x 64, 32-bit): 4 MB hold some 180 of them, many
    // screens of the list, while a day of captures no longer grows the window's memory.
    static constexpr int64_t kDefaultMaxBytes = int64_t(4) << 20;
    static constexpr int kDefaultMaxEntries = 4096;

    explicit ThumbnailCache(int64_t maxBytes = kDefaultMaxBytes, int maxEntries = kDefaultMaxEntries);

    // The entry for path if it was made from this version of the file, else null (a
    // stale entry is dropped). A hit becomes the most recently used entry. The pointer
    // holds until the next insert, remove or clear.
    const Entry* find(const QString& path, const FileVersion& version);
    // Stores the entry for path, replacing any older one, and evicts down to the bounds.
    // The pictures are implicitly shared, so the caller may keep drawing its own copy.
    void insert(const QString& path, Entry entry);
    void remove(const QString& path);
    // Drops every entry and zeroes the hit and miss counts.
    void clear();

    int count() const { return int(m_index.size()); }
    int64_t bytes() const { return m_bytes; }
    int64_t hits() const { return m_hits; }
    int64_t misses() const { return m_misses; }

    // The cache the thumbnail delegate draws from, shared by every list in the process.
    static ThumbnailCache& shared();

private:
    using Item = std::pair<QString, Entry>;
    using List = std::list<Item>;

    static int64_t costOf(const Item& item);
    void erase(List::iterator it);
    void evict();

    int64_t m_maxBytes;
    int m_maxEntries;
    int64_t m_bytes = 0;
    int64_t m_hits = 0;
    int64_t m_misses = 0;
    List m_lru; // most recently used first
    QHash<QString, List::iterator> m_index;
};

#endif // THUMBNAILCACHE_H
