// The folder's image list that the arrow keys, the wheel and the "<<" / ">>"
// buttons step through: which files belong to it, in which order, and where a
// step goes. Free of widgets so it can be checked without a screen.
#pragma once

#include <QString>
#include <QStringList>

namespace lorimel {

enum class NavigationInput { First, Last, Previous, Next };

// Where one step from `index` goes in a list of `count` entries; the list
// wraps around at both ends.
int navigate_index(NavigationInput input, int index, int count);

// File-manager order: letter case ignored, runs of digits compared as
// numbers ("scan2" before "scan10"). Names equal under those rules keep a
// fixed order (fewer leading zeros first, then by code point).
bool natural_less(const QString &a, const QString &b);

// Extensions the list is made of, in the order of the format groups: every
// group but the last (Type-8 ".bin" data, which cannot be shown without its
// side file), each split at ";".
QStringList searched_extensions(const QStringList &inputExtensionGroups);

// Full paths (folder + "/" + name) of the files in `folder`
// whose extension is one of `extensions`, letter case ignored: grouped by
// extension in the given order, natural order within a group. Hidden files and
// subfolders are left out; an empty folder name finds nothing.
QStringList list_folder_images(const QString &folder, const QStringList &extensions);

// Whole wheel notches in `delta` (eighths of a degree, 120 a notch) added to
// what earlier events left over, so a touchpad's small steps add up instead of
// each one turning a page. Positive: turned up (away from the user).
int wheel_notches(int &pending, int delta);

}  // namespace lorimel
