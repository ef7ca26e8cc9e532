#include "file_dialog.hpp"

#include <QFileDialog>
#include <QTimer>

#include <cstdlib>

namespace orvalis::shell {
namespace {

Result<bool> read_flag(const Json& options, const char* key) {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return false;
    if (!it->is_boolean()) return fail(std::string("Invalid dialog option ") + key + ": expected a boolean");
    return it->get<bool>();
}

Result<QString> read_text(const Json& options, const char* key) {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return QString();
    if (!it->is_string()) return fail(std::string("Invalid dialog option ") + key + ": expected a string");
    return QString::fromStdString(it->get<std::string>());
}

QString filter_safe(const std::string& text) {
    QString out;
    for (QChar c : QString::fromStdString(text)) {
        if (c == '(' || c == ')' || c == ';' || c.isSpace() || c == '\n') continue;
        out += c;
    }
    return out;
}

}  // namespace

Result<OpenDialogOptions> read_open_dialog_options(const Json& options) {
    OpenDialogOptions out;
    if (options.is_null()) return out;
    if (!options.is_object()) return fail("Invalid dialog options: expected an object");
    auto title = read_text(options, "title");
    if (!title) return title.failure();
    out.title = title.value();
    auto default_path = read_text(options, "defaultPath");
    if (!default_path) return default_path.failure();
    out.default_path = default_path.value();
    auto directory = read_flag(options, "directory");
    if (!directory) return directory.failure();
    out.directory = directory.value();
    auto multiple = read_flag(options, "multiple");
    if (!multiple) return multiple.failure();
    out.multiple = multiple.value();

    auto filters = options.find("filters");
    if (filters != options.end() && !filters->is_null()) {
        if (!filters->is_array()) return fail("Invalid dialog option filters: expected a sequence");
        for (const auto& item : *filters) {
            auto name = item.is_object() ? item.find("name") : item.end();
            auto exts = item.is_object() ? item.find("extensions") : item.end();
            if (!item.is_object() || name == item.end() || !name->is_string() || exts == item.end() ||
                !exts->is_array()) {
                return fail("Invalid dialog option filters: expected {name, extensions}");
            }
            FileFilter filter{name->get<std::string>(), {}};
            for (const auto& ext : *exts) {
                if (!ext.is_string()) return fail("Invalid dialog option filters: extensions must be strings");
                filter.extensions.push_back(ext.get<std::string>());
            }
            out.filters.push_back(std::move(filter));
        }
    }
    return out;
}

QStringList name_filters(const std::vector<FileFilter>& filters) {
    QStringList out;
    for (const auto& filter : filters) {
        QStringList patterns;
        for (const auto& ext : filter.extensions) {
            QString clean = filter_safe(ext);
            if (clean.isEmpty()) continue;
            patterns << (clean == QLatin1String("*") ? QStringLiteral("*") : QStringLiteral("*.") + clean);
        }
        if (patterns.isEmpty()) continue;
        QString name = QString::fromStdString(filter.name).remove('(').remove(')').remove(';').simplified();
        out << QStringLiteral("%1 (%2)").arg(name, patterns.join(' '));
    }
    return out;
}

void open_file_dialog(QWidget* parent, const OpenDialogOptions& options, DialogDone done) {
#ifdef ORVALIS_TEST_BUILD
    // Test builds only: the file named by ORVALIS_TEST_DIALOG_ANSWER is
    // chosen without showing the dialog, so end-to-end tests can pick files.
    if (const char* answer = std::getenv("ORVALIS_TEST_DIALOG_ANSWER"); answer && *answer) {
        QTimer::singleShot(0, [done = std::move(done), path = QString::fromLocal8Bit(answer)] {
            done(QStringList{path});
        });
        return;
    }
#endif
    auto* dialog = new QFileDialog(parent, options.title, options.default_path);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (options.directory) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        QStringList filters = name_filters(options.filters);
        if (!filters.isEmpty()) dialog->setNameFilters(filters);
    }
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            done(dialog->selectedFiles());
        } else {
            done(std::nullopt);
        }
    });
    dialog->open();
}

}  // namespace orvalis::shell
