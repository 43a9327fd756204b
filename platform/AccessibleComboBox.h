// Screen readers' view of a drop-down list that has a purpose: on Linux Qt names a combo box by
// its current entry ("JPG", "/"), so a user hears the value twice and never what it is for.
#pragma once

// From then on the drive box and the filter box are announced by their accessible names (or
// their labels), with the current entry as their value. Installing twice does nothing more.
void NameComboBoxesByPurpose();
