/*
 * Keeps a recency-ordered list that owns the entries and a hash from path to list node, so lookup,
 * promotion and removal need no scan. The list, the hash and the byte total change together:
 * single removals go through erase, which insert also reaches through remove and evict.
 */
#include "thumbnailcache.h"

#include <QFile>

#include <sys/stat.h>

ThumbnailCache::FileVersion ThumbnailCache::FileVersion::of(const QString& path)
{
    FileVersion v;
    struct stat st;
    // On failure the size stays -1, which find treats as a miss that also drops the entry.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return v;
    v.size = int64_t(st.st_size);
    v.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
    v.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + int64_t(st.st_ctim.tv_nsec);
    v.inode = uint64_t(st.st_ino);
    v.device = uint64_t(st.st_dev);
    return v;
}

ThumbnailCache::ThumbnailCache(int64_t maxBytes, int maxEntries)
    : m_maxBytes(maxBytes)
    , m_maxEntries(maxEntries)
{
}

const ThumbnailCache::Entry* ThumbnailCache::find(const QString& path, const FileVersion& version)
{
    const auto found = m_index.constFind(path);
    if (found == m_index.constEnd()) {
        ++m_misses;
        return nullptr;
    }
    const List::iterator it = found.value();
    if (!version.isValid() || it->second.version != version) {
        erase(it);
        ++m_misses;
        return nullptr;
    }
    // Splicing relinks the node without copying it, so the iterator held in m_index stays valid.
    m_lru.splice(m_lru.begin(), m_lru, it);
    ++m_hits;
    return &it->second;
}

void ThumbnailCache::insert(const QString& path, Entry entry)
{
    // Without this, the old node would stay in the list and in m_bytes with no index entry.
    remove(path);
    m_lru.emplace_front(path, std::move(entry));
    m_index.insert(path, m_lru.begin());
    m_bytes += costOf(m_lru.front());
    evict(); // an entry larger than the whole bound does not stay
}

void ThumbnailCache::remove(const QString& path)
{
    const auto found = m_index.constFind(path);
    if (found != m_index.constEnd())
        erase(found.value());
}

void ThumbnailCache::clear()
{
    m_lru.clear();
    m_index.clear();
    m_bytes = 0;
    m_hits = 0;
    m_misses = 0;
}

ThumbnailCache& ThumbnailCache::shared()
{
    static ThumbnailCache cache;
    return cache;
}

// An 85 x 64 32-bit picture with a 40-character path costs 21760 + 80 + 128 = 21968 bytes.
int64_t ThumbnailCache::costOf(const Item& item)
{
    // Pixels, the path and the bookkeeping around them.
    return int64_t(item.second.picture.sizeInBytes()) + int64_t(item.first.size()) * 2 + 128;
}

void ThumbnailCache::erase(List::iterator it)
{
    // The cost and the key are read from the node, so it is freed last.
    m_bytes -= costOf(*it);
    m_index.remove(it->first);
    m_lru.erase(it);
}

void ThumbnailCache::evict()
{
    while (!m_lru.empty() && (m_bytes > m_maxBytes || int(m_index.size()) > m_maxEntries))
        erase(std::prev(m_lru.end()));
}
