// The post-install step, decided by the file version of the target's tile
// library: model files rewritten for older libraries, one of a tile
// database's two files removed, and the "Grenmark" catalogue's 2014 documents
// replaced by its 2015 ones.
//
// Choices made here:
// - Failures are reported: a file that had to be rewritten, deleted or copied
//   and could not be makes the result false and gets a log line; the walks
//   and the other databases go on. A model that could not be rewritten and a
//   document that could not be copied are counted under their database with
//   the cause (InstallFailures). A 2015 document whose folder the 2014
//   tree lacks is not copied (no folder is made); that is logged, not a
//   failure.
// - A database without an install folder or archive copy is skipped (its
//   paths would otherwise be relative to a drive root).
// - The walks follow no links, visit entries sorted by case-folded name and
//   build every path from the start text and the names on disk; each file's
//   host path comes from the walk, and the Grenmark copies resolve their
//   paths through folders listed once.
// - The 2015 documents are copied (atomically) before any 2014 one is
//   deleted, and only 2014 documents without a 2015 counterpart are deleted.
// - A read-only model file is not rewritten (a rename would replace it).
// - The walks and the Grenmark loops let queued window messages run when
//   they are due (every few tens of milliseconds): thousands of model files
//   take seconds, and the window must keep answering meanwhile.
#include <boost/regex.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>
#include <system_error>
#include <tuple>

#include "dwx/klasadwx.h"
#include "engine/dodbinstall.h"
#include "engine/install_files.h"
#include "engine/message_pacing.h"
#include "platform/archive/archive.h"
#include "platform/fs/folder_walk.h"
#include "platform/fs/folder_names.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/text/text.h"

namespace {

using dbi_install::LogInstall;

constexpr const char* kLibraryName = "vorlen.dll";
constexpr const char* kV3Folder = "V3_I6x86";

struct LibraryVersion {
    int a = -1, b = -1, c = -1, d = -1;
};

std::string V3LibraryPath(const std::string& folder) {
    return plat::ExcludeTrailingPathDelimiter(folder) + "\\" + kV3Folder + "\\" + kLibraryName;
}

// The copy of the newer program layout counts only where its folder and the
// file exist. An empty program folder has no library at all.
bool HasV3Library(const std::string& folder) {
    if (folder.empty()) return false;
    return plat::DirectoryExists(plat::ExcludeTrailingPathDelimiter(folder) + "\\" + kV3Folder) &&
           plat::FileExists(V3LibraryPath(folder));
}

std::string FolderLibraryPath(const std::string& folder) {
    return plat::IncludeTrailingPathDelimiter(folder) + kLibraryName;
}

bool HasFolderLibrary(const std::string& folder) {
    return !folder.empty() && plat::FileExists(FolderLibraryPath(folder));
}

LibraryVersion ReadLibraryVersion(MyFileOp& fileOp, const std::string& path) {
    LibraryVersion v;
    fileOp.Shell->GetFileVersion4(path, v.a, v.b, v.c, v.d);
    return v;
}

bool IsNewVersion(const LibraryVersion& v) {
    return v.a != -1 && std::tie(v.a, v.b, v.c, v.d) >= std::make_tuple(2, 1, 0, 26);
}

bool IsOldVersion(const LibraryVersion& v) {
    return v.a == 2 && v.b == 0 && ((v.c >= 1 && v.c <= 3) || (v.c == 4 && v.d <= 5));
}

// Not above 2.0.5, whatever the fourth part.
bool NeedsDowngrade(const LibraryVersion& v) {
    return v.a != -1 && std::tie(v.a, v.b, v.c) <= std::make_tuple(2, 0, 5);
}

bool HasInstallPaths(const TDatabaseEmbedded& db) { return !db.InstallFolder.empty() && !db.ArchivePath.empty(); }

using FoundFile = plat::WalkedFile;
using Visitor = std::function<bool(const FoundFile&)>;

std::string ErrnoText(int err) { return std::generic_category().message(err); }

// What a walk could not list or examine: logged, and kept with its cause.
void WalkFailed(std::vector<plat::WriteFailure>& failures, const std::string& line, const std::string& host, int err) {
    LogInstall(line + ": " + ErrnoText(err));
    failures.push_back({plat::WriteFailure::What::Folder, host, err});
}

// Walks the Windows path `start` (a folder, or one file); `visit` gets every
// regular file. False when something could not be listed or examined (logged;
// the walk goes on) or a visit failed. The window's messages run between
// entries when due.
bool WalkTree(const std::string& start, const Visitor& visit, std::vector<plat::WriteFailure>& failures) {
    const std::string host = plat::Prefix::Current().ToHost(start);
    if (host.empty()) {
        WalkFailed(failures, "Couldn't find the folder " + start, start, ENOENT);
        return false;
    }
    plat::FolderWalk walk;
    walk.visit = visit;
    walk.failed = [&failures](const std::string& what, const std::string& at, int err) {
        WalkFailed(failures, what, at, err);
    };
    walk.passedOver = [](const std::string& line) { LogInstall(line); };
    walk.between = [] { dbi_pacing::ProcessMessagesWhenDue(); };
    return plat::WalkHostTree(start, host, walk);
}

// One model file, as the walk found it: opened, examined and read once, and
// rewritten beside itself in the folder the walk holds. A failure goes to
// the engine's FileFailures with its cause.
bool ConvertDwxFile(TDoDbInstallThings& engine, const FoundFile& file) {
    const auto failed = [&](const std::string& line, int error) {
        LogInstall(line + file.win);
        engine.FileFailures.push_back({plat::WriteFailure::What::File, file.host, error});
        return false;
    };
    errno = 0;
    struct stat st {};
    std::string bytes;
    if (!plat::ReadFileAt(file.folderFd, file.name, bytes, st)) {
        // Gone since the walk listed it: nothing there to rewrite. Any
        // other file that cannot be read may be a model that needed it.
        if (errno == ENOENT) return true;
        return failed("Couldn't read the model file: ", errno);
    }
    const bool read = plat::IsRegularFile(st);
    KlasaDwx model;
    if (!read || model.LoadBytes(bytes.data(), bytes.size()) == 0) {
        // Not a model file, or one that cannot be read: left as it is. It
        // is a failure only when it needed rewriting.
        if (read && KlasaDwx::ReadVersion(bytes.data(), bytes.size()) > 203)
            return failed("Couldn't read the model file: ", 0);
        return true;
    }
    if (model.Version <= 203) return true;
    const bool hasMeshes = !model.Geometry.MeshFaces.empty();
    if (hasMeshes && !plat::OwnerMayWrite(st)) return failed("Skipped the read-only model file: ", EACCES);
    ++engine.ConvertedDwxCount;
    // Later versions than the writer knows load without meshes and are not
    // written; only a model with meshes must come out rewritten.
    errno = 0;
    if (!model.SaveOver(203, file.folderFd, file.name, st) && hasMeshes)
        return failed("Couldn't rewrite the model file: ", errno);
    return true;
}

// The PDF files below `path` with their host paths.
bool CollectPdfs(const std::string& path, std::vector<std::pair<std::string, std::string>>& list,
                 std::vector<plat::WriteFailure>& failures) {
    static const boost::regex pattern(".(pdf)$", boost::regex::perl);
    return WalkTree(
        path,
        [&list](const FoundFile& file) {
            if (boost::regex_search(file.win, pattern)) list.emplace_back(file.win, file.host);
            return true;
        },
        failures);
}

}  // namespace

bool TDoDbInstallThings::IsVorlenDllNew(const std::string& programFolder) {
    if (HasV3Library(programFolder)) return true;
    if (!HasFolderLibrary(programFolder)) return false;
    return IsNewVersion(ReadLibraryVersion(*FileOp, FolderLibraryPath(programFolder)));
}

bool TDoDbInstallThings::IsVorlenDllOld(const std::string& programFolder) {
    if (HasV3Library(programFolder)) return true;
    if (!HasFolderLibrary(programFolder)) return false;
    return IsOldVersion(ReadLibraryVersion(*FileOp, FolderLibraryPath(programFolder)));
}

bool TDoDbInstallThings::FinishInstallForVorlen(const std::string& programFolder) {
    ConvertedDwxCount = 0;
    bool downgrade = false;
    bool fdbPreferred = false;
    bool ok = true;

    std::string library;
    if (HasV3Library(programFolder)) {
        library = V3LibraryPath(programFolder);
        fdbPreferred = true;
    } else if (HasFolderLibrary(programFolder)) {
        library = FolderLibraryPath(programFolder);
    }

    if (!library.empty()) {
        const LibraryVersion v = ReadLibraryVersion(*FileOp, library);
        downgrade = NeedsDowngrade(v);
        if (downgrade) {
            for (const auto& entry : DatabasesByType)
                for (const TDatabaseEmbedded& db : entry.second) {
                    if (HasInstallPaths(db) && !ConvertDwxFilesInTree(db.InstallFolder)) ok = false;
                    if (!CountFileFailures(db, EInstallStep::isModelRewrite)) ok = false;
                }
        }
        if (v.a == -1 || v.a >= 2) fdbPreferred = true;
        for (const auto& entry : DatabasesByType)
            for (const TDatabaseEmbedded& db : entry.second) {
                if (db.Type != dtTiles) continue;
                if (!(fdbPreferred ? RemoveMdbIfFdbExists(db) : RemoveFdbIfMdbExists(db))) ok = false;
                if (!CountFileFailures(db, EInstallStep::isFinish)) ok = false;
            }
    }

    for (const auto& entry : DatabasesByType)
        for (const TDatabaseEmbedded& db : entry.second) {
            if ((db.Type == dtMaterials || db.Type == dtDbMaterials) && !ReplaceGrenmark2014Pdfs(db)) ok = false;
            if (!CountFileFailures(db, EInstallStep::isDocumentCopy)) ok = false;
        }
    return ok;
}

bool TDoDbInstallThings::ConvertDwxFilesInTree(const std::string& path) {
    static const boost::regex pattern(".(dwx)$", boost::regex::perl);
    // The walk hands over each file's host path: nothing is resolved again.
    return WalkTree(
        path,
        [this](const FoundFile& file) {
            if (!boost::regex_search(file.win, pattern)) return true;
            return ConvertDwxFile(*this, file);
        },
        FileFailures);
}

bool TDoDbInstallThings::CollectPdfFiles(const std::string& path, std::vector<std::string>& list) {
    std::vector<std::pair<std::string, std::string>> found;
    const bool ok = CollectPdfs(path, found, FileFailures);
    for (auto& f : found) list.push_back(std::move(f.first));
    return ok;
}

bool TDoDbInstallThings::ConvertDwxFileTo203(const std::string& path) {
    std::string host = plat::Prefix::Current().ToHost(path);
    if (host.empty()) return true;
    // A link is followed: the file it names is rewritten. Nothing there,
    // nothing to rewrite.
    bool found = false;
    const bool ok = plat::VisitHostFile(path, host, [&](const FoundFile& file) {
        found = true;
        return ConvertDwxFile(*this, file);
    });
    return !found || ok;
}

namespace {

// The tile database's two files, by the archive copy's name, as the
// unpacking wrote them: under names Windows can hold.
bool RemoveTileFile(const TDatabaseEmbedded& db, const char* removedExt, std::vector<plat::WriteFailure>& failures) {
    if (db.Type != dtTiles || !HasInstallPaths(db)) return true;
    const std::string name = plat::ExtractFileName(db.ArchivePath);
    const std::string fdb = db.InstallFolder + plat::WindowsItemName(plat::ChangeFileExt(name, ".fdb"));
    const std::string mdb = db.InstallFolder + plat::WindowsItemName(plat::ChangeFileExt(name, ".mdb"));
    if (!plat::FileExists(fdb) || !plat::FileExists(mdb)) return true;
    const std::string victim = std::string(removedExt) == ".fdb" ? fdb : mdb;
    if (!dbi_install::DeleteOneFile(victim)) {
        const int error = errno;
        LogInstall("Couldn't delete the file: " + victim);
        failures.push_back({plat::WriteFailure::What::File, plat::Prefix::Current().ToHost(victim), error});
        return false;
    }
    return true;
}

}  // namespace

bool TDoDbInstallThings::RemoveFdbIfMdbExists(const TDatabaseEmbedded& db) {
    return RemoveTileFile(db, ".fdb", FileFailures);
}

bool TDoDbInstallThings::RemoveMdbIfFdbExists(const TDatabaseEmbedded& db) {
    return RemoveTileFile(db, ".mdb", FileFailures);
}

bool TDoDbInstallThings::ReplaceGrenmark2014Pdfs(const TDatabaseEmbedded& db) {
    if (db.Type != dtMaterials && db.Type != dtDbMaterials) return true;
    if (!HasInstallPaths(db)) return true;
    if (db.TargetName != "Grenmark") return true;
    const std::string root =
        plat::IncludeTrailingPathDelimiter(plat::IncludeTrailingPathDelimiter(db.InstallFolder) + db.TargetName);
    const std::string oldFolder = plat::IncludeTrailingPathDelimiter(root + "Grenmark_2014");
    const std::string newFolder = plat::IncludeTrailingPathDelimiter(root + "Grenmark_2015");
    if (!plat::DirectoryExists(newFolder) || !plat::DirectoryExists(oldFolder)) return true;

    bool ok = true;
    std::vector<std::string> oldList;
    std::vector<std::string> newList;
    if (!CollectPdfFiles(oldFolder, oldList)) ok = false;
    if (!CollectPdfFiles(newFolder, newList)) ok = false;

    // Each folder is listed once for all the files, and learns of the copies.
    const plat::Prefix& prefix = plat::Prefix::Current();
    plat::HostFolderNames names;
    std::set<std::string> replaced;  // upper-cased: one file without regard to case
    for (const std::string& source : newList) {
        dbi_pacing::ProcessMessagesWhenDue();
        const size_t k = source.find(newFolder);
        if (k == std::string::npos) continue;
        const std::string target = oldFolder + source.substr(k + newFolder.size());
        replaced.insert(plat::AnsiUpperCase(target));
        // This step makes no folder: a 2015 sub-folder that the 2014 tree
        // lacks keeps its documents to itself.
        const std::string targetFolder = plat::ExtractFilePath(target);
        if (!plat::DirectoryExists(targetFolder)) {
            LogInstall("Not copied: " + source + " (the folder " + targetFolder + " does not exist)");
            continue;
        }
        const std::string targetHost = prefix.ToHost(target, names);
        int error = 0;
        if (!FileOp->CopyHostFileBuffered(prefix.ToHost(source, names), targetHost, true, &error)) {
            LogInstall("Couldn't copy the file " + source + " to " + target);
            FileFailures.push_back({plat::WriteFailure::What::File, targetHost.empty() ? target : targetHost, error});
            ok = false;
            continue;
        }
        names.Added(targetHost);
    }
    for (const std::string& file : oldList) {
        dbi_pacing::ProcessMessagesWhenDue();
        if (replaced.count(plat::AnsiUpperCase(file)) != 0) continue;
        const std::string host = prefix.ToHost(file, names);
        if (!dbi_install::DeleteOneHostFile(host)) {
            const int error = errno;
            LogInstall("Couldn't delete the file: " + file);
            FileFailures.push_back({plat::WriteFailure::What::File, host.empty() ? file : host, error});
            ok = false;
        }
    }
    return ok;
}
