#pragma once
// The Windows registry of the prefix, read from Wine's registry files:
// HKLM from <prefix>/system.reg, HKCU from <prefix>/user.reg. Held in memory;
// writes change only the in-memory copy and are never written back.
//
// The program sees the 32-bit view, as a 32-bit Windows program would: on a
// win64 prefix "HKLM\Software\X" is read from "HKLM\Software\Wow6432Node\X".
// HKCU and the other HKLM branches are never redirected.
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/text/text.h"

namespace plat {

enum class RootKey { LocalMachine, CurrentUser };

// Windows value types.
enum RegType : uint32_t {
    REG_NONE_ = 0,
    REG_SZ_ = 1,
    REG_EXPAND_SZ_ = 2,
    REG_BINARY_ = 3,
    REG_DWORD_ = 4,
    REG_DWORD_BIG_ENDIAN_ = 5,
    REG_LINK_ = 6,
    REG_MULTI_SZ_ = 7,
    REG_QWORD_ = 11,
};

// A registry operation that failed (a value to read is missing, a write
// without an open key).
class RegistryError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// A value exists but is not of the type (or size) the read asks for.
class RegistryTypeError : public RegistryError {
public:
    using RegistryError::RegistryError;
};

struct RegValue {
    std::string name;  // "" for the default value
    uint32_t type = REG_NONE_;
    std::string data;  // raw bytes as Windows stores them (strings: UTF-16LE with NUL)
};

// Windows refuses keys more than this many levels below a hive's root.
inline constexpr size_t kMaxKeyDepth = 512;

struct RegKey {
    std::string name;
    // In the order of the file; Wine keeps (and writes) them sorted by their
    // lower-cased names.
    std::vector<RegValue> values;
    // By NoCaseKey of their names: a look-up upper-cases its name once, and
    // the order is that of CompareText.
    std::map<std::string, std::unique_ptr<RegKey>> subkeys;

    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey();  // without recursion, however deep the tree below

    RegKey* child(std::string_view n) const;          // nullptr when missing; no case
    const RegValue* value(std::string_view n) const;  // nullptr when missing; no case
    RegValue* value(std::string_view n);
    // Replaces the data of an existing value (keeping its place) or adds one
    // where Wine would put it: before the first value whose lower-cased name
    // sorts after the new one's.
    void setValue(std::string_view n, uint32_t type, std::string data);
    // As setValue, but a new value goes to the end: a file's values are kept
    // in the order they are read.
    void appendValue(std::string_view n, uint32_t type, std::string data);
};

// One hive loaded from a Wine registry file.
class Hive {
public:
    Hive();
    // Parses the text of a registry file into an empty hive (any previous
    // content is dropped). Malformed lines are skipped and reported in Log():
    // a bad value line alone; after a bad key header, or the header of a key
    // deeper than kMaxKeyDepth, every line up to the next good header. A text
    // without the "WINE REGISTRY Version 2" line gives an empty hive.
    void Parse(std::string_view text);
    // False (and an empty hive) when the file cannot be read or is not a
    // regular file.
    bool LoadFile(const std::string& hostPath);

    // Key path relative to the hive ("Software\Wine"); a leading "\" and empty
    // components are ignored; "" is the hive's root.
    RegKey* Find(std::string_view path) const;
    RegKey* Create(std::string_view path);
    RegKey& Root() { return *root_; }
    const std::string& Arch() const { return arch_; }  // "win64", "win32" or ""
    const std::vector<std::string>& Log() const { return log_; }
    // Whether the file at hostPath is still the one LoadFile read (the same
    // inode, size and change time); false for a hive not loaded from a file.
    bool StillFrom(const std::string& hostPath) const;

private:
    std::unique_ptr<RegKey> root_;
    std::string arch_;
    std::vector<std::string> log_;
    struct stat loaded_ {};  // of the file LoadFile read; st_ino 0: none
};

// A parse of a prefix's system.reg goes from reader to reader (the prefix
// reads it for its drive types, then the store for everything), so that the
// file is read once. The parse of the file at hostPath into `hive`: the one
// offered when it is still from that very file, else read now; false when
// the file cannot be read.
bool LoadMachineHive(Hive& hive, const std::string& hostPath);
// Offers a parse to the next reader.
void OfferMachineHive(Hive hive);

// Decodes the escapes of a quoted string of a registry file (the text between
// the quotes) to UTF-16: \\ \" \a \b \e \f \n \r \t \v, octal of up to three
// digits, \x with up to four hex digits (one UTF-16 unit); any other escaped
// character stands for itself. Raw UTF-8 passes as its UTF-16 form. False
// when the text ends in a lone "\".
bool DecodeRegString(std::string_view escaped, std::u16string& out);

// Fills HKLM "HARDWARE\DESCRIPTION\System\CentralProcessor\0" from the text of
// /proc/cpuinfo (its first processor), as Wine builds it at run time:
// "Identifier", "ProcessorNameString", "VendorIdentifier" (strings) and "~MHz"
// (DWORD, truncated); a value whose source line is missing is left out.
void AddProcessorKey(Hive& machine, std::string_view cpuinfo, bool win64);

// The two hives of the current prefix, loaded once.
class RegistryStore {
public:
    // The store of the current prefix (Prefix::LocateHostDir()), loaded on
    // first use. References obtained before Reset() are dangling afterwards.
    static RegistryStore& Current();
    static void Reset();  // tests that change WINEPREFIX
    // Loads <prefixHostDir>/system.reg and user.reg. Win64 is the "#arch=" of
    // system.reg; without that file or line it is assumeWin64IfNoFile (Current()
    // passes "has drive_c/windows/syswow64", true for our own prefix). A win64
    // store always has "Software\Wow6432Node" (made in memory when missing).
    // The processor key is built from /proc/cpuinfo when system.reg has none
    // (Wine never stores it).
    explicit RegistryStore(const std::string& prefixHostDir, bool assumeWin64IfNoFile);
    Hive& Machine() { return machine_; }
    Hive& User() { return user_; }
    bool IsWin64() const { return win64_; }

private:
    Hive machine_, user_;
    bool win64_ = false;
};

// The registry object as the system's code uses it (VCL TRegistry style).
// Access rights are not modelled: a key that exists opens.
class TRegistry {
public:
    TRegistry();  // on RegistryStore::Current()
    explicit TRegistry(RegistryStore& store);
    // Changing Root closes the open key (checked at the next call).
    RootKey Root = RootKey::CurrentUser;
    // The 64-bit view (no Wow6432Node redirection), for platform code that
    // reads Wine's own keys; the system's code never sets it.
    bool View64 = false;

    // Key relative to the open key, or from the root when it starts with "\".
    // Opens (and with canCreate makes, in memory) the key; false when missing
    // and not created, and then the open key stays as it was.
    bool OpenKey(std::string_view key, bool canCreate);
    bool OpenKeyReadOnly(std::string_view key);
    void CloseKey();
    bool KeyExists(std::string_view key);  // relative to the open key, or from the root with "\"
    // The reads below see no values while no key is open.
    bool ValueExists(std::string_view name) const;
    std::vector<std::string> GetValueNames() const;  // registry order
    std::vector<std::string> GetKeyNames() const;    // sorted without regard to case
    // REG_SZ / REG_EXPAND_SZ, no expansion, cut at the first NUL; "" when the
    // value is missing; another type raises RegistryTypeError.
    std::string ReadString(std::string_view name) const;
    // REG_DWORD of 4 bytes; a missing value raises RegistryError, another type
    // or size RegistryTypeError.
    int ReadInteger(std::string_view name) const;
    // REG_BINARY of exactly 8 bytes (a little-endian double, days since
    // 1899-12-30); errors as ReadInteger.
    double ReadDateTime(std::string_view name) const;
    // REG_SZ in memory only; without an open key raises RegistryError.
    void WriteString(std::string_view name, std::string_view value);
    // The open key's path as opened (without the view's redirection); "" at the root.
    const std::string& CurrentPath() const { return currentPath_; }

private:
    RegKey* openKey() const;
    RegKey* resolve(std::string_view key, bool create, std::string* logicalPath);
    const RegValue& mustValue(std::string_view name) const;
    RegistryStore* store_;
    RegKey* current_ = nullptr;
    RootKey openRoot_ = RootKey::CurrentUser;
    std::string currentPath_;
};

}  // namespace plat
