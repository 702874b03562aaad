#pragma once
// System services of the engine: the Windows folders of the prefix, file
// versions of PE files, running an external program and finding (and
// optionally closing) a running process by its executable name.
//
// All paths here are Windows paths of the prefix (DESIGN §2); texts are UTF-8,
// our ANSI code page. Folder members carry no trailing "\", except TempFolder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/write_failure.h"

namespace plat {
class ProcessSource;
}

// Where InitSystemFolders takes the folders from. The default one reads the
// prefix; tests inject their own to drive the registry fallbacks.
class SystemFolderSource {
public:
    virtual ~SystemFolderSource() = default;
    // 1: Windows 9x, 2: Windows NT, anything else: neither.
    virtual int PlatformId() = 0;
    // False: no shell allocator, InitSystemFolders sets nothing.
    virtual bool HaveShell() = 0;
    // A shell special folder by its CSIDL: nullopt when the shell has no such
    // folder (the fallback applies), "" when its path cannot be had (the
    // member stays empty), else the path without a trailing "\".
    virtual std::optional<std::string> SpecialFolder(int csidl) = 0;
    // The temporary folder (with or without a trailing "\"); "" when none.
    virtual std::string TempPath() = 0;
    // The temporary folder that TempPath found but refused (a symbolic
    // link), or "".
    virtual std::string RefusedTempPath() { return {}; }
    // Why TempPath could not make the temporary folder; nothing failed
    // otherwise.
    virtual plat::WriteFailure TempFolderFailure() { return {}; }
    // The WOW64 system folder; "" on a 32-bit system.
    virtual std::string SystemWow64Directory() = 0;
    // The system folder; "" when unknown.
    virtual std::string SystemDirectory() = 0;
};

// The folders of the current prefix (plat::Prefix::Current()), seen as a
// 32-bit program: on a win64 prefix program files is "C:\Program Files (x86)"
// and the 32-bit system folder "C:\windows\syswow64". The temporary folder is
// the user's "C:\users\<user>\Temp\" inside the prefix, created when missing;
// a prefix without a C: drive has no shell folders at all (the registry
// fallbacks apply) and no temporary folder.
class PrefixFolderSource : public SystemFolderSource {
public:
    int PlatformId() override;
    bool HaveShell() override;
    std::optional<std::string> SpecialFolder(int csidl) override;
    std::string TempPath() override;
    std::string RefusedTempPath() override { return refusedTemp_; }
    plat::WriteFailure TempFolderFailure() override { return tempFailure_; }
    std::string SystemWow64Directory() override;
    std::string SystemDirectory() override;

private:
    std::string refusedTemp_;
    plat::WriteFailure tempFailure_;
};

class ShellOps {
public:
    // A file with its version needs (kept for the record layout; unused).
    struct PlikParam {
        std::string Name, Folder, VersionMin, VersionMax;
    };
    struct dozwolone_icady {
        std::string Name, Version;
    };

    // Left empty by this program.
    std::vector<PlikParam> Pliki;
    std::vector<PlikParam> PlikiOpcjonalne;
    std::vector<dozwolone_icady> DozwoloneIcady;

    std::string ProgramFilesFolder;
    std::string WindowsFolder;
    std::string SystemFolder;
    std::string FontsFolder;
    std::string CommonFilesFolder;
    std::string System32BitFolder;
    // The user's temporary folder with a trailing "\", or "".
    std::string TempFolder;
    // The temporary folder that was found but refused (a symbolic link),
    // or "": then TempFolder is "".
    std::string TempFolderRefused;
    // Why the temporary folder could not be made: then TempFolder is "".
    plat::WriteFailure TempFolderFailure;

    // Where FindProcess looks; nullptr: the real /proc.
    plat::ProcessSource* Processes = nullptr;
    // How long FindProcess with close waits for a process to end before it
    // kills it.
    int CloseWaitMs = 5000;

    // Fills the folder members from the prefix.
    void InitSystemFolders();
    void InitSystemFolders(SystemFolderSource& source);

    // The value "name" of the first translation of the file's version block.
    // Copies at most size-1 bytes and a NUL into buffer when it is given.
    // Result: the full length of the value; 0 on failure (buffer untouched).
    int GetVersionInfoString(const std::string& file, const std::string& name, char* buffer, int size);
    // The value trimmed, at most 254 bytes of it; "" on failure.
    std::string GetVersionInfoValue(const std::string& file, const std::string& name);
    // The trimmed "FileVersion"; "" when the file is missing or has none.
    std::string GetFileVersionText(const std::string& path);
    std::string GetFileVersion2(const std::string& path, int& major, int& minor);
    std::string GetFileVersion4(const std::string& path, int& a, int& b, int& c, int& d);
    // Each dotted part into its own slot; missing or non-numeric parts are -1.
    // A text without a dot, or with a leading dot, or empty after trimming,
    // gives all -1.
    static void SplitVersion2(const std::string& text, int& major, int& minor);
    static void SplitVersion4(const std::string& text, int& a, int& b, int& c, int& d);

    // Runs the program (a Windows path) with the parameters (Windows command
    // line rules) and waits, letting queued messages run every 100 ms.
    // -1: the program file does not exist; -2: the call could not be
    // prepared; -3: it could not be started or ended by a signal; else its
    // exit code.
    int RunAndWait(const std::string& program, const std::string& parameters);

    // Whether a process runs whose executable (or first argument) has the
    // file name "name" (trimmed, without regard to case). With close, every
    // matching process is asked to end (and killed after CloseWaitMs); the
    // result is then that of the last match.
    bool FindProcess(const std::string& name, bool close);
};
