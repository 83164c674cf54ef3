/* The yardstick for squares: the same sixteen records for four valid answers,
 * written with plain stdio, one printf per record. */
#include <stdio.h>

int main(void)
{
	printf("  \n");
	printf(" -------------------------\n");
	printf("  \n");
	for (int turn = 0; turn < 4; turn++) {
		int number;
		printf(" Enter a number\n");
		if (scanf("%d", &number) != 1)
			return 1;
		int square = (int)((unsigned)number * (unsigned)number);
		printf(" The number is  %d square is  %d\n", number, square);
	}
	printf(" -------------------------\n");
	printf(" Done testing\n");
	printf(" -------------------------\n");
	printf("  \n");
	printf("  \n");
	return 0;
}
