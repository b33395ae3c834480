// The cloud suite's loopback fake, built into this suite as well.
#include "cloud/cloud_fake.cpp"
