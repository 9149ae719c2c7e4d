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

    ScopedEnv(std::initializer_list<std::pair<const char*, Value>> Values) {
        for (const auto& [name, value] : Values) {
            Saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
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
        for (auto s = Saved.rbegin(); s != Saved.rend(); ++s) {
            if (s->WasSet)
                qputenv(s->Name, s->Value);
            else
                qunsetenv(s->Name);
        }
    }

    // A C string where null means unset, as case tables write it.
    static Value orUnset(const char* Text) { return Text ? Value(Text) : std::nullopt; }

private:
    struct TSaved {
        const char* Name;
        bool WasSet;
        QByteArray Value;
    };
    std::vector<TSaved> Saved;
};
