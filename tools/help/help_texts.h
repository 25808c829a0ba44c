#pragma once
// The help launcher's only operator text.

namespace k6::help_texts {

// Shown when help.pdf was found but nothing on this computer opens it.
inline constexpr char kNoApplication[] = "help.pdf を開けるアプリケーションがありません。";
inline constexpr char kTitle[] = "K6_help_open";

} // namespace k6::help_texts
