#include "launcher/diagnostics/wc_log_record.h"

#include <cwchar>

#include "launcher/diagnostics/report_system_info.h"

namespace diagnostics {
namespace {

template <typename Each>
void forEachEntry(const WCLogGlobals& globals, const WCLogRecord& record, Each each) {
    for (const auto& [key, value] : globals.entries()) each(key, value);
    for (const auto& [key, value] : record.fields()) each(key, value);
    for (const auto& [key, value] : record.contexts()) each(key, value);
}

}  // namespace

WCLogGlobals& WCLogGlobals::instance() {
    // Built on first use, so its place among the other before-main set-ups does not matter.
    static WCLogGlobals* const table = new WCLogGlobals;
    return *table;
}

const wchar_t* LogTypeName(std::int32_t logType) {
    return logType == 0 ? L"WCLOG_LAUNCHER_RPT" : L"INVALID_TYPE";
}

void WCLogRecord::AddContext(const std::wstring& text) {
    if (++contextCount_ > kMaxContexts) contextCount_ = kMaxContexts;
    const std::wstring key = L"Context" + std::to_wstring(contextCount_);
    const auto [entry, inserted] = contexts_.emplace(key, text);
    if (!inserted) entry->second += L"    " + text;
}

void WCLogRecord::FillDefaultFields(const platform::LocalTime& now) {
    wchar_t time[64];
    std::swprintf(time, sizeof time / sizeof time[0], L"%04u-%02u-%02u %02u:%02u:%02u", now.year,
                  now.month, now.day, now.hour, now.minute, now.second);
    fields_[L"LogTime"] = time;
    for (const wchar_t* key : {L"SvrGroup", L"Channel", L"CharID", L"WID", L"DGID"}) {
        fields_[key] = L"-1";
    }
    fields_[L"Pos"] = L"INVALID";
}

void WCLogRecord::AddSystemContexts() {
    std::wstring memory = L"MemInfo = ";
    GetMemoryInfoText(memory);
    AddContext(memory);
    AddContext(L"LoadMesh = ");
    AddContext(L"MD5Item = ");
    AddContext(L"LoadStuff = ");
}

namespace {

// The body is sent as a form (application/x-www-form-urlencoded): a "&" inside a value
// would end its field there and start bogus keys (an installation path with "&" cut the
// call stack off), and a server decoding the form reads "%" and "+" as escapes. Exactly
// these three are escaped; every other character goes as it is, so a field without them
// reads the same to a server that decodes the form and to one that only splits it.
void appendFormText(std::wstring& body, const std::wstring& text) {
    for (const wchar_t c : text) {
        switch (c) {
            case L'%':
                body += L"%25";
                break;
            case L'&':
                body += L"%26";
                break;
            case L'+':
                body += L"%2B";
                break;
            default:
                body += c;
        }
    }
}

}  // namespace

std::wstring WCLogRecord::BuildPostBody(const WCLogGlobals& globals) const {
    std::wstring body = L"LogType=";
    body += LogTypeName(logType_);
    forEachEntry(globals, *this, [&](const std::wstring& key, const std::wstring& value) {
        body += L'&';
        appendFormText(body, key);
        body += L'=';
        appendFormText(body, value);
    });
    return body;
}

std::wstring WCLogRecord::BuildFallbackText(const WCLogGlobals& globals) const {
    std::wstring text;
    forEachEntry(globals, *this, [&](const std::wstring& key, const std::wstring& value) {
        text += key;
        text += L'/';
        text += value;
        text += L'/';
    });
    return text;
}

}  // namespace diagnostics
