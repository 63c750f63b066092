/*
 * Builds the records from the site's parsed JSON, key by key, and writes an acknowledged part back
 * as JSON. Apart from OK, which looks at nothing, a decoder first calls object() with a name for
 * the record and then reads its keys. The braces fill each struct by position, so their order must
 * follow the fields in Records.h.
 */
#include "Records.h"

#include "JsonRead.h"

namespace zelvo {

using namespace json;

Project Decode<Project>::from(const Json& j)
{
    object(j, "project");
    return {text(j, "id"), text(j, "title"), number(j, "fps")};
}

Account Decode<Account>::from(const Json& j)
{
    object(j, "account");
    return {text(j, "id"), text(j, "email"), text(j, "name"), optionalText(j, "creator")};
}

UploadStart Decode<UploadStart>::from(const Json& j)
{
    object(j, "upload start");
    return {optionalText(j, "versionId"), text(j, "uploadId"), integer(j, "partSize")};
}

PartDone Decode<PartDone>::from(const Json& j)
{
    object(j, "part answer");
    return {integer(j, "partNumber"), text(j, "etag")};
}

VersionInfo Decode<VersionInfo>::from(const Json& j)
{
    object(j, "version");
    return {text(j, "id"), integer(j, "number")};
}

MeAnswer Decode<MeAnswer>::from(const Json& j)
{
    object(j, "session answer");
    // A missing user and a null one both mean nobody is signed in, not a failed decoding.
    auto it = j.find("user");
    if (it == j.end() || it->is_null())
        return {};
    return {Decode<Account>::from(*it)};
}

QualityAnswer Decode<QualityAnswer>::from(const Json& j)
{
    object(j, "rendition answer");
    return {integer(j, "quality")};
}

OK Decode<OK>::from(const Json&)
{
    return {};
}

Json encode(const PartDone& part)
{
    return {{"partNumber", part.partNumber}, {"etag", part.etag}};
}

} // namespace zelvo
