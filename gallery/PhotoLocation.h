// Whether a photo carries the place it was taken, told from its first bytes without a decode.
#pragma once

#include "gallery/CameraDetails.h"

#include <functional>
#include <string>
#include <vector>

// True when the JPEG open as fd has an Exif GPS folder with a latitude and a longitude. Reads
// the first few kilobytes and, where the GPS folder lies further on, that folder alone.
bool HasCoordinates(int fd);

// The pictures of folder that have coordinates, in list order; pump is called once per picture.
std::vector<std::string> PicturesWithCoordinates(const std::string& folder,
                                                 const std::vector<std::string>& pictures,
                                                 const std::function<void()>& pump);

// The question a run asks before publishing photos with coordinates: what the photos publish
// (the coordinates, naming the first few of the located pictures, and the camera details that
// camera counts), and how to publish them without. located is not empty. "Да" publishes.
std::string LocationQuestion(const std::vector<std::string>& located,
                             const CameraDetailCounts& camera);
// Its caption.
inline constexpr const char* LocationQuestionCaption = "Координаты места съёмки";
