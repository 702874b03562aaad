#!/usr/bin/env bash
# Makes the demo installer and its demo prefix from a build folder:
#   BUILD/demo/setup        the program with two demo databases packed in
#   BUILD/demo/prefix       a Wine-style prefix (z: is BUILD/demo, never /)
#                           with CAD Lumetra registered and installed
# Usage: scripts/make_demo.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
demo="$build/demo"
tools="$build/tools"

rm -rf "$demo"
mkdir -p "$demo/content" "$demo/data"

# Catalogue content and descriptions, then the password-protected archives.
"$tools/demo/dbidemo" content "$demo/content"
password=$("$tools/demo/dbidemo" password)
(cd "$demo/content/interior/OakInteriors" && 7z a -bd -y -p"$password" -mhe=on "$demo/DB01.7z" . > /dev/null)
(cd "$demo/content/materials" && 7z a -bd -y -p"$password" -mhe=on "$demo/DB02.7z" . > /dev/null)

# The installer: the built program with the database pairs added.
"$tools/dbipack" add "$build/main/dbinstall" -o "$demo/setup" \
  DB01INI="$demo/content/DB01.ini" DB01FULL="$demo/DB01.7z" \
  DB02INI="$demo/content/DB02.ini" DB02FULL="$demo/DB02.7z" > /dev/null

# The prefix: a 64-bit Windows with one design program installed.
prefix="$demo/prefix"
user=$(id -un 2>/dev/null || echo user)
mkdir -p "$prefix/dosdevices" "$prefix/drive_c/windows/system32" "$prefix/drive_c/windows/syswow64" \
  "$prefix/drive_c/users/$user/Temp"
ln -s ../drive_c "$prefix/dosdevices/c:"
ln -s "$demo" "$prefix/dosdevices/z:"
touch "$prefix/.dbinstall-prefix"

program="$prefix/drive_c/Program Files (x86)/Velmora/CAD Lumetra"
mkdir -p "$program"
"$tools/dbipebuild" "$program/CadLumetra.exe" --version 2.6.0.12
"$tools/dbipebuild" "$program/Dravon.dll" --version 6.2.0.0
"$tools/dbipebuild" "$program/vorlen.dll" --version 2.0.4.0
mkdir -p "$program/dodatki" "$program/Materialy"

cat > "$prefix/system.reg" <<'REG'
WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Wow6432Node\\VELMORA\\INSTALLATIONS] 1733990400
#time=1db4c7a2f3e5d00
"LM"="LM1"

[Software\\Wow6432Node\\VELMORA\\INSTALLATIONS\\LM1] 1733990400
#time=1db4c7a2f3e5d00
"PATH"="C:\\Program Files (x86)\\Velmora\\CAD Lumetra"

[Software\\Wow6432Node\\VELMORA\\MAINPATHS] 1733990400
#time=1db4c7a2f3e5d00
"RootPath"="C:\\Program Files (x86)\\Velmora"
REG
cat > "$prefix/user.reg" <<REG
WINE REGISTRY Version 2
;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000

#arch=win64

[Control Panel\\\\Desktop] 1733990400
#time=1db4c7a2f3e5d00
"ScreenSaveActive"="1"

[Environment] 1733990400
#time=1db4c7a2f3e5d00
"TEMP"="C:\\\\users\\\\$user\\\\Temp"
REG
echo "Demo installer: $demo/setup"
echo "Demo prefix:    $prefix"
