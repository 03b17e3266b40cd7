// Report records: one message for the report server, with its standard fields and its
// numbered context texts, and the two text forms in which it leaves the process.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/system_info.h"

namespace diagnostics {

// Text fields of the process added to every record (version, region, address, system).
// The first value given for a key stays. Entries keep key order; nothing depends on it.
class WCLogGlobals {
public:
    using Entries = std::map<std::wstring, std::wstring>;

    // The table of the process: exists from first use to process exit.
    static WCLogGlobals& instance();

    void Insert(const std::wstring& key, const std::wstring& value) {
        entries_.emplace(key, value);
    }
    const Entries& entries() const { return entries_; }

private:
    Entries entries_;
};

// Name of a record type as the report server knows it.
const wchar_t* LogTypeName(std::int32_t logType);

// One record. Plain value; whoever holds it owns it.
class WCLogRecord {
public:
    using Entries = std::map<std::wstring, std::wstring>;
    static constexpr int kMaxContexts = 8;

    explicit WCLogRecord(std::int32_t logType = 0) : logType_(logType) {}

    // The next text becomes "Context1" ... "Context7"; the eighth and every later text
    // are appended to "Context8", four spaces apart.
    void AddContext(const std::wstring& text);

    // Writes the seven standard fields, with the time of filling as "LogTime".
    void FillDefaultFields() { FillDefaultFields(platform::localTimeNow()); }
    void FillDefaultFields(const platform::LocalTime& now);

    // Adds the memory figures and three empty labels as the next four contexts.
    void AddSystemContexts();

    // The form body for the report server: "LogType=<name>" and "&key=value" for every
    // global, field and context, in that order. Nothing is escaped.
    std::wstring BuildPostBody(const WCLogGlobals& globals = WCLogGlobals::instance()) const;

    // The text kept in the local fallback file: "key/value/" for every global, field and
    // context. No type, no separator, no line end.
    std::wstring BuildFallbackText(const WCLogGlobals& globals = WCLogGlobals::instance()) const;

    std::int32_t logType() const { return logType_; }
    int contextCount() const { return contextCount_; }
    const Entries& contexts() const { return contexts_; }
    const Entries& fields() const { return fields_; }

private:
    Entries contexts_;
    Entries fields_;
    std::int32_t logType_ = 0;
    int contextCount_ = 0;
};

}  // namespace diagnostics
