#pragma once

#include <QCache>
#include <QCoreApplication>
#include <QString>

// A bounded cache of pictures drawn once per look (an icon's name, colour and size), for lists that
// ask for the same few at every card they bind. `Owner` names the cache, so each drawing function
// has its own. Emptied when the application ends: no picture outlives the toolkit that drew it.
template <typename Owner, typename Picture>
QCache<QString, Picture> &drawnCache(qsizetype capacity)
{
    static QCache<QString, Picture> cache(capacity);
    static const bool dropped = (qAddPostRoutine([] { cache.clear(); }), true);
    Q_UNUSED(dropped);
    return cache;
}

// The picture `key` names, drawn by `draw` the first time it is asked for.
template <typename Owner, typename Picture, typename Draw>
Picture drawnOnce(qsizetype capacity, const QString &key, Draw &&draw)
{
    QCache<QString, Picture> &cache = drawnCache<Owner, Picture>(capacity);
    if (const Picture *hit = cache.object(key))
        return *hit;
    Picture picture = draw();
    cache.insert(key, new Picture(picture));
    return picture;
}
