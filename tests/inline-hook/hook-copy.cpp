// A library that carries nothing but its own copy of the hook, linked whole:
// what each mod brings of it.
