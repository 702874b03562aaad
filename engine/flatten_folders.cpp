// Tidying a materials database folder: its pictures moved up into the folder,
// emptied sub-folders removed, and the folder renamed to its catalogue name.
//
// Choices made here:
// - The walk goes over the host folder, lists each folder in case-folded
//   name order, enters no link and collects no link, and skips (and logs)
//   an entry it cannot read instead of giving up.
// - Only regular files are collected, and a picture already directly in the
//   folder stays where it is. A source goes only after its copy succeeded.
// - A picture whose copy failed stays where it was, and so does the
//   sub-folder of F it lies in, with all it holds; so does a sub-folder
//   with something the walk could not read (it may hold pictures).
// - The rename and the removal of the sub-folders left in the renamed folder
//   happen only when the catalogue name is one valid path component, is not
//   the folder's own name and names nothing that exists yet, and only after
//   the rename succeeded: the folder's siblings are never touched.
#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "engine/myfileop.h"
#include "platform/fs/folder_names.h"
#include "platform/fs/host_files.h"
#include "platform/fs/prefix.h"
#include "platform/fs/winpath.h"
#include "platform/text/ini.h"
#include "platform/text/text.h"

namespace bfs = boost::filesystem;

namespace {

const boost::regex& JpgPattern() {
    static const boost::regex pattern(".(jpg)$", boost::regex::perl);
    return pattern;
}

// Depth-first over the host path `host`, known to the program as `win`.
// What cannot be read goes to `unreadable` with its cause.
void Walk(MyFileOp& op, const bfs::path& host, const std::string& win, std::vector<std::string>& list,
          std::vector<plat::WriteFailure>* unreadable) {
    boost::system::error_code ec;
    const bfs::file_status status = bfs::symlink_status(host, ec);
    if (ec) {
        op.WriteLog("Nie można odczytać " + win + ": " + ec.message());
        if (unreadable) unreadable->push_back({plat::WriteFailure::What::File, host.string(), ec.value()});
        return;
    }
    if (bfs::is_directory(status)) {
        std::vector<std::pair<std::string, std::string>> names;  // (folded, name)
        bfs::directory_iterator it(host, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // A name no Windows path can hold is left alone.
            if (name.find_first_of("\\:") != std::string::npos) {
                op.WriteLog("Pominięto " + win + "\\" + name);
                continue;
            }
            names.emplace_back(plat::AnsiLowerCase(name), name);
        }
        if (ec) {
            op.WriteLog("Nie można odczytać folderu " + win + ": " + ec.message());
            if (unreadable) unreadable->push_back({plat::WriteFailure::What::Folder, host.string(), ec.value()});
            return;
        }
        std::sort(names.begin(), names.end());
        for (const auto& [folded, name] : names) Walk(op, host / name, win + "\\" + name, list, unreadable);
        return;
    }
    if (bfs::is_regular_file(status) && boost::regex_search(win, JpgPattern())) list.push_back(win);
}

bool IsDirectoryNoLink(const std::string& winPath) {
    return plat::HostEntryInfo(plat::Prefix::Current().ToHost(winPath)).IsFolder();
}

}  // namespace

void MyFileOp::CollectJpgFiles(const std::string& path, std::vector<std::string>& list,
                               std::vector<plat::WriteFailure>* unreadable) {
    const std::string win = plat::ExcludeTrailingPathDelimiter(path);
    const std::string host = plat::Prefix::Current().ToHost(win);
    if (host.empty()) return;
    Walk(*this, bfs::path(host), win, list, unreadable);
}

std::string MyFileOp::FlattenDatabaseFolder(const std::string& folder, std::vector<plat::WriteFailure>* failures) {
    const std::string f = plat::ExcludeTrailingPathDelimiter(folder);
    if (f.empty() || !IsDirectoryNoLink(f)) return f;

    std::vector<std::string> pictures;
    std::vector<plat::WriteFailure> unreadable;
    CollectJpgFiles(f, pictures, &unreadable);
    // Every folder on the way is listed once for all the pictures, and
    // learns of the copies and deletions made here.
    const plat::Prefix& prefix = plat::Prefix::Current();
    plat::HostFolderNames names;
    const size_t firstFailure = failures ? failures->size() : 0;
    std::set<std::string> keptIn;  // the sub-folders of F a picture stays in, as named on disk
    // What could not be read may hold pictures: its sub-folder stays too.
    const std::string fHost = prefix.ToHost(f);
    for (const plat::WriteFailure& u : unreadable) {
        if (failures) failures->push_back(u);
        if (u.path.compare(0, fHost.size() + 1, fHost + "/") != 0) continue;
        const std::string below = u.path.substr(fHost.size() + 1);
        keptIn.insert(below.substr(0, below.find('/')));
    }
    for (const std::string& source : pictures) {
        const std::string target = f + "\\" + plat::ExtractFileName(source);
        if (plat::SameText(plat::ExcludeTrailingPathDelimiter(plat::ExtractFilePath(source)), f)) continue;
        const std::string sourceHost = prefix.ToHost(source, names);
        const std::string targetHost = prefix.ToHost(target, names);
        int error = 0;
        if (!CopyHostFileBuffered(sourceHost, targetHost, true, &error)) {
            WriteLog("Kopiowanie " + source + " do " + target + " nie powiodło się");
            if (failures) failures->push_back({plat::WriteFailure::What::File, sourceHost, error});
            const std::string below = source.substr(f.size() + 1);
            keptIn.insert(below.substr(0, below.find('\\')));
            continue;
        }
        names.Added(targetHost);
        if (!plat::RemoveHostFile(sourceHost)) {
            WriteLog("Kasowanie " + source + " nie powiodło się");
            continue;
        }
        names.Removed(sourceHost);
    }

    RemoveEmptyFolders(f);

    const std::string ini = FirstMatchingFile(f, kDescriptionFiles);
    if (ini.empty() || !plat::FileExists(ini)) return f;
    const std::string name =
        plat::IniFile::FromHostFile(plat::Prefix::Current().ToHost(ini)).ReadString("info", "BAZA", "");

    const size_t k = f.rfind('\\');
    if (k == std::string::npos) return f;
    const std::string parent = f.substr(0, k + 1);
    const std::string own = f.substr(k + 1);
    if (!IsValidPathComponent(name) || plat::SameText(name, own)) {
        WriteLog("Nazwa katalogu " + f + " zostaje: nazwa bazy \"" + name + "\" nie nadaje się na nową nazwę");
        return f;
    }
    const std::string renamed = parent + name;
    if (PathExists(renamed)) {
        WriteLog("Nazwa katalogu " + f + " zostaje: " + renamed + " już istnieje");
        return f;
    }
    const std::string hostBefore = prefix.ToHost(f);
    errno = 0;
    if (!RenamePath(f, renamed)) {
        // Installed, but not under the name the program looks for.
        if (failures) failures->push_back({plat::WriteFailure::What::Folder, hostBefore, errno});
        return f;
    }
    // The pictures that stayed are named where they are now.
    const std::string hostAfter = prefix.ToHost(renamed);
    for (size_t i = firstFailure; failures && i < failures->size() && !hostBefore.empty(); ++i) {
        std::string& path = (*failures)[i].path;
        if (path.compare(0, hostBefore.size() + 1, hostBefore + "/") == 0)
            path = hostAfter + path.substr(hostBefore.size());
    }
    // By the folders found, never by their names: a folder named "*" is
    // that folder, not a pattern. One that holds a picture that could not
    // be moved stays: nothing goes that was not moved.
    for (const FoundEntry& sub : FindSubfolders(renamed)) {
        if (keptIn.count(plat::ExtractFileName(sub.WindowsPath)) != 0) {
            WriteLog("Katalog " + sub.WindowsPath + " zostaje: są w nim obrazy, których nie przeniesiono");
            continue;
        }
        DeleteFoundEntry(sub);
    }
    return renamed;
}
