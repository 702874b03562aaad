#pragma once
// Small helpers shared by the tests: temporary folders and file writing.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/fs/prefix.h"

namespace testutil {

// A fresh folder below the run's temporary root, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& p, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& p);

// What goes around UTF-16LE text: nothing, the byte-order mark in front (a
// file as Windows programs save it), or a NUL behind (a registry string).
enum class Utf16Form { Bare, WithBom, NulTerminated };
// Text as UTF-16LE bytes.
std::string Utf16Le(std::u16string_view text, Utf16Form form = Utf16Form::Bare);
// UTF-8 text as UTF-16LE bytes.
std::string Utf16Le(std::string_view utf8, Utf16Form form = Utf16Form::Bare);

// The run's private temporary root (set up by the test main).
std::filesystem::path RunRoot();

// Runs `failed` in a forked child whose files may grow to `limit` bytes at
// most (SIGXFSZ ignored, so a write past it returns short or EFBIG). True
// when the child reported the failure the limit should cause.
bool FailsUnderFileSizeLimit(long limit, const std::function<bool()>& failed);

// A FIFO at `path` for code that must never wait on one. Should that code
// block in opening it anyway, the trap opens the FIFO itself once the bound
// has passed, so the test goes on and fails on Sprung() instead of hanging.
// The FIFO stays where it is; the trap stops watching when it ends.
class FifoTrap {
public:
    explicit FifoTrap(const std::filesystem::path& path, std::chrono::seconds bound = std::chrono::seconds(60));
    ~FifoTrap();
    FifoTrap(const FifoTrap&) = delete;
    FifoTrap& operator=(const FifoTrap&) = delete;
    bool Sprung();

private:
    std::filesystem::path path_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false, sprung_ = false;
    std::thread watch_;
};

// Sets environment variables for one test and puts them back afterwards; the
// process-wide prefix is dropped on both sides.
class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    void Set(const char* name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
        plat::Prefix::Reset();
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        plat::Prefix::Reset();
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testutil
