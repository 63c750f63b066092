// The records the site's API answers with, decoded strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelvo {

struct Project {
    std::string id;
    std::string title;
    double fps = 0;

    bool operator==(const Project&) const = default;
};

struct Account {
    std::string id;
    std::string email;
    std::string name;
    std::optional<std::string> creator;

    // Only an exactly "approved" creator may load projects and upload.
    bool isCreator() const { return creator && *creator == "approved"; }
    bool operator==(const Account&) const = default;
};

struct UploadStart {
    std::optional<std::string> versionId;
    std::string uploadId;
    std::int64_t partSize = 0;

    bool operator==(const UploadStart&) const = default;
};

struct PartDone {
    std::int64_t partNumber = 0;
    std::string etag;

    bool operator==(const PartDone&) const = default;
};

struct VersionInfo {
    std::string id;
    std::int64_t number = 0;

    bool operator==(const VersionInfo&) const = default;
};

// Answer of "/account/me": the signed-in user, if any.
struct MeAnswer {
    std::optional<Account> user;
};

// Answer of "complete" for a rendition; the value is not used, but its
// absence marks a failed completion.
struct QualityAnswer {
    std::int64_t quality = 0;
};

// Accepts any JSON value; read as optional so that null passes too.
struct OK {};

// Decoding: one overload per record; a failure is a DecodeError.
template <class T>
struct Decode;

#define ZELVO_DECLARE_DECODE(T)                                                                                        \
    template <>                                                                                                        \
    struct Decode<T> {                                                                                                 \
        static T from(const nlohmann::json& j);                                                                        \
    }
ZELVO_DECLARE_DECODE(Project);
ZELVO_DECLARE_DECODE(Account);
ZELVO_DECLARE_DECODE(UploadStart);
ZELVO_DECLARE_DECODE(PartDone);
ZELVO_DECLARE_DECODE(VersionInfo);
ZELVO_DECLARE_DECODE(MeAnswer);
ZELVO_DECLARE_DECODE(QualityAnswer);
ZELVO_DECLARE_DECODE(OK);
#undef ZELVO_DECLARE_DECODE

template <class T>
struct Decode<std::optional<T>> {
    static std::optional<T> from(const nlohmann::json& j)
    {
        if (j.is_null())
            return std::nullopt;
        return Decode<T>::from(j);
    }
};

template <class T>
struct Decode<std::vector<T>> {
    static std::vector<T> from(const nlohmann::json& j);
};

template <class T>
T decode(const nlohmann::json& j)
{
    return Decode<T>::from(j);
}

nlohmann::json encode(const PartDone& part);

} // namespace zelvo

#include "Errors.h"
#include "JsonRead.h"

template <class T>
std::vector<T> zelvo::Decode<std::vector<T>>::from(const nlohmann::json& j)
{
    if (!j.is_array())
        throw DecodeError("answer is not a JSON array");
    std::vector<T> out;
    out.reserve(j.size());
    for (const auto& element : j)
        out.push_back(Decode<T>::from(element));
    return out;
}
