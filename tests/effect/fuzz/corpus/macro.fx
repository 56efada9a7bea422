#define A B
#define B A
float A;
