// Shared between the parts of the DOS file services.
#pragma once

// Writes out the bytes that open streams hold gathered, so that the files on
// the medium are as long as the streams reported. Called before anything
// looks at files' sizes.
void SettleStreams();
