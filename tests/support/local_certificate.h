#pragma once
// A certificate for 127.0.0.1 that no system trusts, made for the tests and
// benches that serve TLS on loopback, and its key (EC P-256).
namespace tavrel::test {

inline constexpr char kLocalCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBkDCCATagAwIBAgIUf6cRR9nRF/LbXUtz+rx1P+kVLMgwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNzE4MzIwMFoYDzIxMjYxMTIz
MTgzMjAwWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAATu1uKqzq8+nZHOPW6GpqqBslWRAMEIYrh1e/7xJgd4iYtPikvab48G
494p43XRkhFCvE/oloPUyhmgLs3phKZEo2QwYjAdBgNVHQ4EFgQU2aXVVaP34GWg
Hhxr8+FPyMACtr4wHwYDVR0jBBgwFoAU2aXVVaP34GWgHhxr8+FPyMACtr4wDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0gAMEUC
IF03fLGIT7rM3fp4IysOW5jBLPxw/KC0bsR9SUFpS7A3AiEAh09nrM9u0rotzFFH
dOJobt3FEB/F1gpwE6j1lId1XJk=
-----END CERTIFICATE-----)";
inline constexpr char kLocalKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgCEHNmS7qdhgIhthv
4LTgjNYk8d+9LJ92exu1QPk3OSuhRANCAATu1uKqzq8+nZHOPW6GpqqBslWRAMEI
Yrh1e/7xJgd4iYtPikvab48G494p43XRkhFCvE/oloPUyhmgLs3phKZE
-----END PRIVATE KEY-----)";

}  // namespace tavrel::test
