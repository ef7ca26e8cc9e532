// Build tool: writes the C++ source of the page's embedded file table.
//
//   orvalis-embed-assets PAGE_DIR OUT.cpp
//
// Every file below PAGE_DIR becomes one entry keyed by its absolute path in
// the page ("/index.html", "/assets/index-1a2b.js"), its body brotli
// compressed, with its mime type and decompressed size. The web channel's
// client script is added as "/qwebchannel.js" from Qt's own resources. The
// SHA-256 digest of every script goes into a list beside the table. The
// output file is only rewritten when its text changes, so an unchanged page
// does not relink the shell.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QWebChannel>

#include <brotli/encode.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kWebChannelResource = ":/qtwebchannel/qwebchannel.js";
constexpr const char* kWebChannelPath = "/qwebchannel.js";
// Quality 9 keeps large images quick to build; text compresses nearly as
// well as at the maximum.
constexpr int kBrotliQuality = 9;

struct Entry {
    std::string mime;
    QByteArray body;
};

std::string mime_for(const QString& path) {
    static const std::map<QString, std::string> types = {
        {"html", "text/html"},         {"htm", "text/html"},          {"js", "text/javascript"},
        {"mjs", "text/javascript"},    {"css", "text/css"},           {"json", "application/json"},
        {"map", "application/json"},   {"png", "image/png"},          {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},        {"gif", "image/gif"},          {"webp", "image/webp"},
        {"svg", "image/svg+xml"},      {"ico", "image/x-icon"},       {"woff", "font/woff"},
        {"woff2", "font/woff2"},       {"ttf", "font/ttf"},           {"otf", "font/otf"},
        {"txt", "text/plain"},         {"wasm", "application/wasm"},
    };
    auto it = types.find(QFileInfo(path).suffix().toLower());
    return it == types.end() ? "application/octet-stream" : it->second;
}

bool is_script(const std::string& mime) { return mime == "text/javascript"; }

QByteArray compress(const QByteArray& body) {
    std::size_t out_size = BrotliEncoderMaxCompressedSize(static_cast<std::size_t>(body.size()));
    if (out_size == 0) out_size = 16;  // empty input
    QByteArray out(static_cast<qsizetype>(out_size), '\0');
    if (!BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               static_cast<std::size_t>(body.size()),
                               reinterpret_cast<const uint8_t*>(body.constData()), &out_size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        return {};
    }
    out.resize(static_cast<qsizetype>(out_size));
    return out;
}

// A C++ string literal holding exactly these bytes, split over lines.
// Octal escapes are always three digits, so the next byte can never extend
// them.
std::string literal(const QByteArray& bytes) {
    std::string out = "\"";
    int column = 0;
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (column >= 96) {
            out += "\"\n    \"";
            column = 0;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            column += 2;
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
            column += 1;
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
            column += 4;
        }
    }
    out += '"';
    return out;
}

std::string quoted(const std::string& text) { return literal(QByteArray::fromStdString(text)); }

bool read_file(const QString& path, QByteArray& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    out = file.readAll();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PAGE_DIR OUT.cpp\n", argv[0]);
        return 2;
    }
    // Loads the web channel library, whose resources hold the client script.
    QWebChannel keep_library_loaded;
    (void)keep_library_loaded;

    const QDir root(QString::fromLocal8Bit(argv[1]));
    if (!root.exists()) {
        std::fprintf(stderr, "embed-assets: page directory %s does not exist\n", argv[1]);
        return 1;
    }

    std::map<std::string, Entry> entries;  // sorted by path
    QDirIterator it(root.absolutePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const std::string path = "/" + root.relativeFilePath(file).toStdString();
        Entry entry{mime_for(file), {}};
        if (!read_file(file, entry.body)) {
            std::fprintf(stderr, "embed-assets: cannot read %s\n", qPrintable(file));
            return 1;
        }
        entries.emplace(path, std::move(entry));
    }
    if (!entries.count("/index.html")) {
        std::fprintf(stderr, "embed-assets: %s has no index.html\n", argv[1]);
        return 1;
    }
    if (!entries.count(kWebChannelPath)) {
        Entry channel{"text/javascript", {}};
        if (!read_file(kWebChannelResource, channel.body)) {
            std::fprintf(stderr, "embed-assets: cannot read %s\n", kWebChannelResource);
            return 1;
        }
        entries.emplace(kWebChannelPath, std::move(channel));
    }

    std::string data;
    std::string table;
    std::vector<std::string> digests;
    int index = 0;
    for (const auto& [path, entry] : entries) {
        QByteArray packed = compress(entry.body);
        if (packed.isEmpty()) {
            std::fprintf(stderr, "embed-assets: cannot compress %s\n", path.c_str());
            return 1;
        }
        data += "const char kData" + std::to_string(index) + "[] =\n    " + literal(packed) + ";\n";
        table += "    {" + quoted(path) + ", " + quoted(entry.mime) + ", std::string_view(kData" +
                 std::to_string(index) + ", " + std::to_string(packed.size()) + "), " +
                 std::to_string(entry.body.size()) + "},\n";
        if (is_script(entry.mime)) {
            QByteArray digest = QCryptographicHash::hash(entry.body, QCryptographicHash::Sha256).toBase64();
            digests.push_back("sha256-" + digest.toStdString());
        }
        ++index;
    }

    std::string digest_list;
    for (const auto& d : digests) digest_list += "    " + quoted(d) + ",\n";
    if (digests.empty()) digest_list = "    \"\",\n";  // arrays cannot be empty

    std::string text;
    text += "// Generated by orvalis-embed-assets; do not edit.\n";
    text += "#include \"asset_table.hpp\"\n\n";
    text += "namespace orvalis::shell::generated {\nnamespace {\n";
    text += data;
    text += "}  // namespace\n\n";
    text += "extern const EmbeddedAsset kAssets[] = {\n" + table + "};\n";
    text += "extern const std::size_t kAssetCount = " + std::to_string(entries.size()) + ";\n";
    text += "extern const std::string_view kScriptDigests[] = {\n" + digest_list + "};\n";
    text += "extern const std::size_t kScriptDigestCount = " + std::to_string(digests.size()) + ";\n";
    text += "}  // namespace orvalis::shell::generated\n";

    const QString out_path = QString::fromLocal8Bit(argv[2]);
    QByteArray old;
    if (read_file(out_path, old) && old.toStdString() == text) return 0;
    QFile out(out_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        std::fprintf(stderr, "embed-assets: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
