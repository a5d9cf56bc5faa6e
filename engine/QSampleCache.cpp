#include "QSampleCache.h"

std::shared_ptr<const QSampleData> QSampleCache::find(const QSampleKey& key) const
{
    const auto it = known.find(key);
    return it != known.end() ? it->second.lock() : nullptr;
}

void QSampleCache::add(const QSampleKey& key, const std::shared_ptr<const QSampleData>& data,
                       bool head)
{
    known[key] = data;
    if (head)
        heads += data->bytes;
}

void QSampleCache::clear() noexcept
{
    known.clear();
    heads = 0;
}
