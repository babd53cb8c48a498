/*
 * Gives the VST host a new robot with every program and parameter.
 */
#include "effects/grainmill/robot.h"

using grainmill::robot;

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new robot(audioMaster, robot::kNumPrograms, robot::kNumParams);
}
