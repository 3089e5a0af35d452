// The fixed lists of formats the window offers: the Open dialog's filter, the
// converter's input groups and output types.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace lorimel {

struct FilterEntry {
    QString description;
    QString mask;
};

const std::vector<FilterEntry> &open_filter_entries();

// "description|mask|description|mask|...|" with the first entry ("All") selected.
QString open_filter_string();

// The same entries in Qt's file-dialog form ("description (masks)" joined by ";;").
QString to_qt_filter(const QString &filter);

struct InputGroup {
    QString caption;     // check-list item
    QString extensions;  // ";"-separated, lower case, no dot
};
const std::vector<InputGroup> &input_groups();

struct OutputType {
    QString caption;
    QString extension;  // with the dot
};
const std::vector<OutputType> &output_types();

// Items of the Type-8 page's compression list; the index is the side file's
// compression value.
const QStringList &type8_compression_names();

}  // namespace lorimel
