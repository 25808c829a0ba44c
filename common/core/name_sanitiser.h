#pragma once
// Customer names and order numbers typed by the operator become parts of file and folder
// names (customer files, task files, export folders). They pass through this one function
// everywhere such a name is built, so that the same name gives the same file name in every
// program and no name can point outside its folder or be refused by the file system.
//
// Mapping (each character stays one character, so the name stays readable):
//   /  \  <  >  :  "  |  ?  *      ->  the full-width forms ／ ＼ ＜ ＞ ： ＂ ｜ ？ ＊
//   [  ]                           ->  ［ ］ (readers search names with wildcard patterns)
//   control characters U+0000-U+001F, U+007F-U+009F  ->  ＿ (U+FF3F)
//   an unpaired surrogate                            ->  U+FFFD
//   every "." of a run of two or more dots, a name that is only ".", and trailing dots
//                                                    ->  ． (U+FF0E)
//   trailing spaces                                  ->  U+3000 (ideographic space)
//   a Windows device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 and COM/LPT with the
//   superscript digits ¹ ² ³, any case) before the
//   first "."                                        ->  its first letter in full width
//   longer than kMaxNamePartBytes bytes of UTF-8      ->  cut at the last whole character
//                                                        that fits (after the mapping, and
//                                                        again after a trailing dot or
//                                                        space had to be replaced)
// Everything else, "_" included, is kept. The mapping is idempotent: a name read back from
// a file name maps to itself. An empty name stays empty; callers substitute "noname".
#include <QString>
#include <QStringView>

namespace k6 {

// File systems refuse names longer than 255 bytes of UTF-8 (Linux) or 255 UTF-16 units
// (Windows). The longest name a part goes into is the task file's
// "YYYYMMDD_hhmmss_<customer>_<order>.txt": 21 fixed bytes and two parts, so each part gets
// half of the 234 bytes left. A UTF-8 byte count is never below the UTF-16 unit count, so the
// one bound holds on both systems. The bound depends on the part alone, so a customer's name
// is cut the same way whatever order number it stands beside.
constexpr int kMaxFileNameBytes = 255;
constexpr int kTaskFileNameFixedBytes = 21; // "YYYYMMDD_hhmmss_" "_" ".txt"
constexpr int kMaxNamePartBytes = (kMaxFileNameBytes - kTaskFileNameFixedBytes) / 2;
static_assert(kMaxNamePartBytes == 117);

// Bytes of the name in UTF-8 (an unpaired surrogate counted as the 3 bytes of U+FFFD).
qsizetype utf8Length(QStringView name);

QString sanitiseNamePart(QStringView name);

} // namespace k6
