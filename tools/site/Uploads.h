// Versions and renditions arriving by multipart upload: start, parts,
// complete, abort, and the poster of a version.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "PartFiles.h"
#include "Routes.h"
#include "Store.h"
#include "Trash.h"

namespace zelvo::site {

// What the upload routes share beyond the store.
struct OpenUploads {
    // Uploads whose complete or abort is under way; parts and a second
    // complete or abort wait for that to end. Guarded by the store's mutex.
    std::set<std::string> busy;
    UploadFiles files;
    // Where finished and dropped uploads' folders go.
    Trash& trash;
};

void addUploadRoutes(Routes& routes, Store& store, OpenUploads& open, std::int64_t partSize);

// Drops, with their bytes, the unfinished uploads that got no part for
// `maxAgeSeconds` (a version that never completed goes with its upload).
// Returns how many were dropped.
int dropStaleUploads(Store& store, OpenUploads& open, std::int64_t maxAgeSeconds);

// The file name extension kept for a main file named `name` of media type `type`.
std::string mainExtension(const std::string& name, const std::string& type);
// The media type served for a main file with that extension.
std::string mediaTypeFor(const std::string& ext);

} // namespace zelvo::site
