// placeholder: replaced by its owner
#pragma once
int booth_main(int argc, char** argv);
