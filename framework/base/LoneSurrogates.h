#pragma once

#include <QString>

namespace tessvale {

// text with every UTF-16 surrogate that is not half of a pair replaced by U+FFFD. A regular
// expression gives up on a text holding one (a server's JSON string "\ud800" makes one), so text
// that must be searched whole is repaired first. Text without one comes back as it is, uncopied.
QString replacingLoneSurrogates(const QString& text);

} // namespace tessvale
