// What the host runs in place of a trained network: block matching on the input tensor alone.
//
// The rows of each cell are averaged and band-passed. For every whole shift, the squared
// differences between the two phases are summed over a window of cells, and a parabola through the
// least cost and its neighbours gives the disparity. Half of a shift goes to each phase, so that
// equal phases give an exactly symmetric cost curve and there is no bias at focus.
//
// The uncertainty is the standard error of that fit: the cost that is left, against the parabola's
// curvature. It rises with noise and with blur, and up to its limit where no shift stands out.
#pragma once

#include "host/inference/network.h"

namespace host {

/// True for a blob that the estimator can run.
bool isRunnable(const Network& network);

/// The tensors have the network's size and type, and the given channels per pixel.
void estimateDisparity(const Network& network, const void* input, int inputChannels, void* output,
                       int outputChannels);

} // namespace host
