#pragma once

/// Which credentials feed the backend client that serves calls.
enum class ConvexAuthMode {
    clerk,  ///< the sign-in service's session token of the signed-in user
    workos, ///< the enterprise single-sign-on token
};
