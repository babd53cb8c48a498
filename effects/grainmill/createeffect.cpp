#include "effects/grainmill/robot.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    return new robot(audioMaster, robot::kNumPrograms, robot::kNumParams);
}
