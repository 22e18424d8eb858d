#pragma once
// Small helpers of the safe core's tests: hexadecimal, files, and checking which failure a call
// ends with.

#include "safe_errors.h"

#include <QString>
#include <QTest>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace safetest {

inline std::vector<std::uint8_t> fromHex(std::string_view hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

template <typename Bytes> std::string toHex(const Bytes &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : bytes) {
        text.push_back(digits[std::uint8_t(byte) >> 4]);
        text.push_back(digits[std::uint8_t(byte) & 0x0F]);
    }
    return text;
}

inline std::string readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

using Record = std::map<std::string, std::string>;

// The records of a NIST or RFC vector file: "Name = value" lines, each record opened by its
// "Count" line (or the whole file when it has none), a lone "FAIL" marking a record that must
// not verify.
inline std::vector<Record> vectorRecords(const std::string &path)
{
    std::istringstream text(readFile(path));
    std::vector<Record> result;
    Record current;
    const auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(' '));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    std::string line;
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == '[')
            continue;
        if (line == "FAIL") {
            current["FAIL"] = "1";
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = trim(line.substr(0, equals));
        if ((name == "Count" || name == "COUNT") && !current.empty()) {
            result.push_back(current);
            current.clear();
        }
        current[name] = trim(line.substr(equals + 1));
    }
    if (!current.empty())
        result.push_back(current);
    return result;
}

// How a call ended: "ok", "format: <text>", "state: <text>", "locked", "authentication",
// "argument: <text>".
inline QString outcome(const std::function<void()> &call)
{
    using namespace morvane::safe;
    try {
        call();
        return QStringLiteral("ok");
    } catch (const Locked &) {
        return QStringLiteral("locked");
    } catch (const AuthenticationFailure &) {
        return QStringLiteral("authentication");
    } catch (const FormatError &error) {
        return QStringLiteral("format: ") + QString::fromUtf8(error.what());
    } catch (const StateError &error) {
        return QStringLiteral("state: ") + QString::fromUtf8(error.what());
    } catch (const ArgumentError &error) {
        return QStringLiteral("argument: ") + QString::fromUtf8(error.what());
    }
}

inline QString format(const char *text)
{
    return QStringLiteral("format: ") + QString::fromUtf8(text);
}

} // namespace safetest
