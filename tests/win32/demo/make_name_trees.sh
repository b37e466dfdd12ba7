#!/bin/sh
# Trees whose names a Windows program cannot make, made from Linux for the
# Win32 tests, and the ja_JP.UTF-8 locale in which Wine uses code page 932.
# Usage: make_name_trees.sh FOLDER WINEPREFIX (whose drive K: it maps)
set -eu
out=$1
prefix=$2
rm -rf "$out"
mkdir -p "$out/names" "$out/cp932"

# The EICAR anti-malware test string, joined here so no file holds it whole.
eicar() { printf '%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-' 'STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$1"; }

# Each infected file once; a clean twin beside the look-alike; device names
# as folders (their files are reachable) and as files (no path reaches them).
cd "$out/names"
eicar 'Ωmega.exe'
printf 'MZ the clean twin' >'Omega.exe'
mkdir 'папка' 'dots.' 'aux' 'NUL' 'com1'
for folder in 'папка' 'dots.' 'aux' 'NUL' 'com1'; do eicar "$folder/inside.com"; done
eicar '文書.com'
eicar '😀.com'
eicar 'evil.exe.'
eicar 'space.com '
mkdir devices
for device in 'aux' 'NUL.com' 'com1.exe'; do eicar "devices/$device"; done

# A clean decoy literally named as Wine's 8.3 name of the infected file.
mkdir "$out/decoy"
eicar "$out/decoy/Ωmega.exe"
printf 'MZ a clean decoy' >"$out/decoy/_MEG~RVQ.EXE"

# Device names with blanks before the extension, which Wine opens as devices.
mkdir "$out/blanks"
for name in 'aux.com' 'com1 .com' 'nul .com' 'CON .txt'; do eicar "$out/blanks/$name"; done

# Names Linux allows and Windows does not, each infected; a file whose name
# holds a backslash beside the folder a path would read it as.
mkdir "$out/linux" "$out/linux/back"
for name in 'a*b' 'q?x' 'x\y' 'back\slash.com'; do eicar "$out/linux/$name"; done
printf 'clean' >"$out/linux/back/slash.com"

# 2,000 long names whose 8.3 names Wine's hash makes collide, one infected.
mkdir "$out/many"
i=0
while [ $i -lt 2000 ]; do
    printf 'clean %d' $i >"$out/many/Ωabc$(printf %04d $i).com"
    i=$((i + 1))
done
eicar "$out/many/Ωabc1234.com"

# A drive of its own (the prefix maps it): infected at its root, clean below.
mkdir -p "$out/drive/here"
eicar "$out/drive/root.com"
printf 'clean' >"$out/drive/here/below.com"
ln -sfn "$out/drive" "$prefix/dosdevices/k:"

# ﾃｩ is 0xC3 0xA9 in code page 932, the bytes of "é" in UTF-8.
mkdir "$out/cp932json"
eicar "$out/cp932json/ﾃｩ.com"

# 表 is 0x95 0x5C in code page 932: its second byte is the byte of '\'.
cd "$out/cp932"
mkdir '表'
eicar '表/表x.exe'
eicar '表.com'
printf 'MZ clean' >'plain.exe'

# Wine takes its ANSI code page from the locale; without it the code page
# 932 tests skip and say why.
mkdir -p "$out/locale"
localedef -i ja_JP -f UTF-8 "$out/locale/ja_JP.UTF-8" >/dev/null 2>&1 || rm -rf "$out/locale/ja_JP.UTF-8"
