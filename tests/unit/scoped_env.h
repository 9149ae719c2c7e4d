#pragma once
// Environment variables set for one scope, the old values put back after:
// the code under test reads HOME, XDG_* and our own knobs straight from the
// process environment, so a case must leave it as it found it.
#include <QByteArray>
#include <QtGlobal>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

class ScopedEnv {
public:
    // std::nullopt unsets a variable; an empty value sets it to "".
    using Value = std::optional<QByteArray>;

    ScopedEnv(std::initializer_list<std::pair<const char*, Value>> values) {
        for (const auto& [name, value] : values) {
            saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    ScopedEnv(const char* Name, Value Value) : ScopedEnv({{Name, std::move(Value)}}) {}
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        // Backwards, so a name given twice ends up as it was before the first.
        for (auto s = saved.rbegin(); s != saved.rend(); ++s) {
            if (s->wasSet)
                qputenv(s->Name, s->Value);
            else
                qunsetenv(s->Name);
        }
    }

    // A C string where null means unset, as case tables write it.
    static Value orUnset(const char* text) { return text ? Value(text) : std::nullopt; }

private:
    struct Saved {
        const char* Name;
        bool wasSet;
        QByteArray Value;
    };
    std::vector<Saved> saved;
};
