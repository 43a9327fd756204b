// Whether a photo carries the place it was taken, told from its first bytes without a decode.
#pragma once

#include "gallery/photos/CameraDetails.h"

#include <functional>
#include <string>
#include <vector>

// True when the JPEG open as fd carries a latitude and a longitude, not both 0, in an Exif GPS
// folder or an XMP packet of any APP1 segment before its first scan, or the PNG in the Exif
// block of its eXIf chunk. Reads the segments' or chunks' heads and those alone.
bool HasCoordinates(int fd);

// The pictures of folder that have coordinates, in list order; pump is called once per picture.
std::vector<std::string> PicturesWithCoordinates(const std::string& folder,
                                                 const std::vector<std::string>& pictures,
                                                 const std::function<void()>& pump);

// The question a run asks before publishing photos with coordinates: what the photos publish
// (the coordinates, naming the first few of the located pictures, and the camera details that
// camera counts), and how to publish them without. located is not empty. "Да" publishes.
// withCopies: the run makes web copies, and located are the photos that got none, so their
// pages would show the originals.
std::string LocationQuestion(const std::vector<std::string>& located,
                             const CameraDetailCounts& camera, bool withCopies = false);
// Its caption.
inline constexpr const char* LocationQuestionCaption = "Координаты места съёмки";
