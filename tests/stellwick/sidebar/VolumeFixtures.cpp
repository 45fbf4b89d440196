// The fakes of VolumeFixtures.hpp; their meta-objects are generated with this file.
#include "tests/stellwick/sidebar/VolumeFixtures.hpp"
