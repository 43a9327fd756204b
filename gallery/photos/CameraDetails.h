// What a photo tells of its camera and its owner besides the place: the details an original
// publishes along with the picture, and a web copy leaves out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct CameraDetails {
    bool serialNumber = false; // the camera's or the lens's serial number
    bool ownerName = false;    // the camera owner's or the author's name
};

// Read from every Exif block of the JPEG open as fd before its first scan.
CameraDetails ReadCameraDetails(int fd);

// How many of folder's pictures carry each detail; pump is called once per picture.
struct CameraDetailCounts {
    std::size_t serialNumbers = 0;
    std::size_t ownerNames = 0;
};
CameraDetailCounts CountCameraDetails(const std::string& folder,
                                      const std::vector<std::string>& pictures,
                                      const std::function<void()>& pump);
