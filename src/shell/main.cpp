#include "shell_app.hpp"

int main(int argc, char** argv) { return orvalis::shell::run(argc, argv); }
