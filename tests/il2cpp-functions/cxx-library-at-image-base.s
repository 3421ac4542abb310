/* A library that names its C++ library only by the one it needs, linked above
 * address 0: its lowest load segment, the ELF header's, starts at the image
 * base, so the dynamic section's addresses count from there. */
    .text
    .globl fixture_function
    .type fixture_function, %function
fixture_function:
    ret
    .size fixture_function, . - fixture_function
