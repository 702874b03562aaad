#pragma once
// The password of every carried database archive. The archives are made with
// it (`7z a -p<password> -mhe=on`), so changing it means making them again.
// 21 characters: lower-case words joined by underscores.
inline constexpr char kArchivePassword[] = "velvet_harbor_cascade";
static_assert(sizeof(kArchivePassword) - 1 == 21, "the archive password has 21 characters");
