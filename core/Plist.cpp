/*
 * Reads a property list with libplist and copies it into Qt values. load reads the file, parse has
 * libplist build its node tree, and convert walks that tree recursively; the tree can be freed
 * afterwards because the Qt values hold copies. An unreadable file, data that does not parse and a
 * root of an unsupported type all come back as nullopt.
 */
#include "core/Plist.h"

#include "platform/Files.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <cerrno>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Plist {
namespace {
// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 referenceEpoch = 978'307'200;

QVariant convert(plist_t node, int depth) {
    // The root is at depth 0, so nodes down to depth 64 are converted and deeper ones become
    // invalid values. This bounds the recursion on a deeply nested file.
    if (!node || depth > 64) return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Negative integers are stored in two's complement.
        return QVariant(static_cast<qint64>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* value = nullptr;
        plist_get_string_val(node, &value);
        QString text = value ? QString::fromUtf8(value) : QString();
        // libplist hands over an allocated copy that the caller must free; fromUtf8 has already
        // copied the text.
        free(value);
        return QVariant(text);
    }
    case PLIST_DATE: {
        int32_t seconds = 0, micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        // 86400 seconds give (978307200 + 86400) * 1000 ms, which is 2001-01-02 00:00 UTC.
        // Anything below a millisecond is dropped.
        const qint64 ms = (referenceEpoch + seconds) * 1000 + micros / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    case PLIST_DATA: {
        char* value = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        QByteArray bytes(value, static_cast<qsizetype>(length));
        free(value);
        return QVariant(bytes);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i)
            list.append(convert(plist_array_get_item(node, i), depth + 1));
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            // A null key marks the end of the entries. The key is the caller's to free, while the
            // value still belongs to the tree.
            if (!key) break;
            map.insert(QString::fromUtf8(key), convert(value, depth + 1));
            free(key);
        }
        free(iter);
        return QVariant(map);
    }
    default:
        return {};
    }
}

} // namespace

std::optional<QVariant> parse(const QByteArray& data) {
    // libplist takes the length as 32 bits, so the cast below would cut a larger size.
    if (data.isEmpty() || data.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &root);
    if (!root) return std::nullopt;
    QVariant value = convert(root, 0);
    plist_free(root);
    // Only the root decides here: an unsupported node inside an array or dictionary stays there as
    // an invalid value.
    if (!value.isValid()) return std::nullopt;
    return value;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes) {
    return Platform::readSmallFileAt(AT_FDCWD, QFile::encodeName(path).constData(),
                                     {maxBytes, false, true});
}

std::optional<QByteArray> readRegularFileAt(int folderFd, const QByteArray& name, qint64 maxBytes) {
    return Platform::readSmallFileAt(folderFd, name.constData(), {maxBytes, false, true});
}

std::optional<QVariant> load(const QString& path, qint64 maxBytes) {
    const auto data = readRegularFile(path, maxBytes);
    if (!data) return std::nullopt;
    return parse(*data);
}
} // namespace Plist
