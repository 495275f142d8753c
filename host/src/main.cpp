/*
 * Hands everything to the application's run routine; main then returns 0.
 */
#include "app/run.hpp"

int main() { sorbel::app::run(); }
