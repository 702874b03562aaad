#pragma once
// The binary interface of the 7-Zip archive library (7z.so / "7z.dll"), as
// the Linux build of the library lays it out. Internal to platform/archive.
//
// Layout facts this depends on:
// - interfaces are plain vtables: IUnknown has no virtual destructor, so the
//   slots below are exactly the library's, in declaration order;
// - HRESULT and ULONG are 32-bit (never `long`);
// - wchar_t is 4 bytes: BSTRs hold UTF-32 and come from the library's own
//   allocator (SysAllocString, looked up with dlsym);
// - PROPVARIANT is 16 bytes with the value at offset 8.
// Nothing here may define the library's exported names (SysAllocString,
// VariantClear ...) as global symbols: the library would bind to ours.
#include <cstddef>
#include <cstdint>

namespace plat::sevenzip {

static_assert(sizeof(wchar_t) == 4, "the archive library's strings are UTF-32");

using HRESULT = int32_t;
using ULONG = uint32_t;
using PROPID = uint32_t;
using BSTR = wchar_t*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

struct GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}

// The library's interface ids: {23170F69-40C1-278A-0000-00gg00ii0000}.
constexpr GUID LibraryIid(uint8_t group, uint8_t id) {
    return GUID{0x23170F69u, 0x40C1u, 0x278Au, {0, 0, 0, group, 0, id, 0, 0}};
}

constexpr GUID kIidUnknown{0x00000000u, 0x0000u, 0x0000u, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kIidProgress = LibraryIid(0x00, 0x05);
constexpr GUID kIidSequentialInStream = LibraryIid(0x03, 0x01);
constexpr GUID kIidSequentialOutStream = LibraryIid(0x03, 0x02);
constexpr GUID kIidInStream = LibraryIid(0x03, 0x03);
constexpr GUID kIidCryptoGetTextPassword = LibraryIid(0x05, 0x10);
constexpr GUID kIidSetProperties = LibraryIid(0x06, 0x03);
constexpr GUID kIidArchiveOpenCallback = LibraryIid(0x06, 0x10);
constexpr GUID kIidArchiveExtractCallback = LibraryIid(0x06, 0x20);
constexpr GUID kIidInArchive = LibraryIid(0x06, 0x60);
// The handler class of the 7z format.
constexpr GUID kClsid7z{0x23170F69u, 0x40C1u, 0x278Au, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};

enum VarType : uint16_t {
    VT_EMPTY = 0,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UI4 = 19,
    VT_UI8 = 21,
    VT_FILETIME = 64,
};

struct FILETIME {
    uint32_t low;
    uint32_t high;
};

struct PROPVARIANT {
    uint16_t vt;
    uint16_t reserved1;
    uint16_t reserved2;
    uint16_t reserved3;
    union {
        int16_t boolVal;  // VARIANT_TRUE is -1
        uint32_t ulVal;
        uint64_t uhVal;
        BSTR bstrVal;
        FILETIME filetime;
    };
};
static_assert(sizeof(PROPVARIANT) == 16 && offsetof(PROPVARIANT, uhVal) == 8);

// Item property ids.
enum : PROPID {
    kpidPath = 3,
    kpidIsDir = 6,
    kpidSize = 7,
    kpidAttrib = 9,
    kpidMTime = 12,
    kpidIsAnti = 21,
};

// askExtractMode of GetStream / PrepareOperation.
enum : int32_t { kAskExtract = 0, kAskTest = 1, kAskSkip = 2 };

// Operation results.
enum : int32_t {
    kResultOk = 0,
    kResultUnsupportedMethod = 1,
    kResultDataError = 2,
    kResultCrcError = 3,
    kResultUnavailable = 4,
    kResultUnexpectedEnd = 5,
    kResultDataAfterEnd = 6,
    kResultIsNotArc = 7,
    kResultHeadersError = 8,
    kResultWrongPassword = 9,
};

struct IUnknown {
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct ISequentialInStream : IUnknown {
    virtual HRESULT Read(void* data, uint32_t size, uint32_t* processed) = 0;
};

struct IInStream : ISequentialInStream {
    // origin: 0 begin, 1 current, 2 end
    virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
};

struct ISequentialOutStream : IUnknown {
    virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processed) = 0;
};

struct ICryptoGetTextPassword : IUnknown {
    virtual HRESULT CryptoGetTextPassword(BSTR* password) = 0;
};

struct ISetProperties : IUnknown {
    virtual HRESULT SetProperties(const wchar_t* const* names, const PROPVARIANT* values, uint32_t count) = 0;
};

struct IProgress : IUnknown {
    virtual HRESULT SetTotal(uint64_t total) = 0;
    virtual HRESULT SetCompleted(const uint64_t* completed) = 0;
};

struct IArchiveOpenCallback : IUnknown {
    virtual HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
    virtual HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;
};

struct IArchiveExtractCallback : IProgress {
    virtual HRESULT GetStream(uint32_t index, ISequentialOutStream** out, int32_t askExtractMode) = 0;
    virtual HRESULT PrepareOperation(int32_t askExtractMode) = 0;
    virtual HRESULT SetOperationResult(int32_t result) = 0;
};

// Only the slots we call; the interface has five more after Extract.
struct IInArchive : IUnknown {
    virtual HRESULT Open(IInStream* stream, const uint64_t* maxCheckStartPosition, IArchiveOpenCallback* callback) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetNumberOfItems(uint32_t* count) = 0;
    virtual HRESULT GetProperty(uint32_t index, PROPID propId, PROPVARIANT* value) = 0;
    virtual HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                            IArchiveExtractCallback* callback) = 0;
};

// Exported functions, looked up with dlsym.
using CreateObjectFn = HRESULT (*)(const GUID* clsid, const GUID* iid, void** out);
using SysAllocStringFn = BSTR (*)(const wchar_t* text);
using VariantClearFn = HRESULT (*)(PROPVARIANT* value);

}  // namespace plat::sevenzip
