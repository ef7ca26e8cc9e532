// The native open-file dialog, for the page ("plugin:dialog|open") and for
// backend commands (AppHandle::show_open_dialog). Window-modal and
// asynchronous: the answer comes through a callback on the main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "lib/app_handle.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace orvalis::shell {

struct OpenDialogOptions {
    QString title;
    std::vector<FileFilter> filters;
    bool directory = false;  // choose folders instead of files
    bool multiple = false;
    QString default_path;
};

// Reads the page's options object: {title?, filters?: [{name, extensions}],
// directory?, multiple?, defaultPath?}. Absent and null keys keep defaults.
Result<OpenDialogOptions> read_open_dialog_options(const Json& options);

// Qt name filters: "Java (*.jar *.zip)"; an extension "*" means any file.
// Characters that would break the filter syntax are dropped.
QStringList name_filters(const std::vector<FileFilter>& filters);

// Chosen paths, or none when the user cancelled.
using DialogDone = std::function<void(std::optional<QStringList>)>;

// Opens the dialog over `parent`; must be called on the main thread.
void open_file_dialog(QWidget* parent, const OpenDialogOptions& options, DialogDone done);

}  // namespace orvalis::shell
