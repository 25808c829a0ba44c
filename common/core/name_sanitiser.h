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
//   a Windows device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, any case) before the
//   first "."                                        ->  its first letter in full width
//   longer than kMaxNamePartUnits UTF-16 units       ->  cut there (never inside a pair)
// Everything else, "_" included, is kept. The mapping is idempotent: a name read back from
// a file name maps to itself. An empty name stays empty; callers substitute "noname".
#include <QString>
#include <QStringView>

namespace k6 {

// Keeps "YYYYMMDD_hhmmss_<customer>_<order>.txt" well within the 255 units of a name.
constexpr int kMaxNamePartUnits = 100;

QString sanitiseNamePart(QStringView name);

} // namespace k6
