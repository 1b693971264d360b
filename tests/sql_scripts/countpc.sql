-- The promised pieces per due date and department, rebuilt from the open
-- tickets (dates filled in: the tickets from 2020-01-01, due before the
-- end of 2099).

delete from countpc;
insert into countpc
select i0.ddate,
sum(if(il0.dist=0 or dist=1 then (il0.numi *il0.totpc1* il0.difrate) else 0 ) ) as Pices1,
sum(if(il0.dist=2 then (il0.numi *il0.totpc1* il0.difrate) else 0 ) ) as Pices2,
sum(if(il0.dist=3 then (il0.numi *il0.totpc1* il0.difrate) else 0 ) ) as Pices3,
sum(if(il0.dist=4 then (il0.numi *il0.totpc1* il0.difrate) else 0 ) ) as Pices4,
sum(if(il0.dist=5 then (il0.numi *il0.totpc1* il0.difrate) else 0 ) ) as Pices5,
sum(if(il0.dist=6 then (il0.numi *il0.totpc1* il0.difrate) else 0 ) ) as Pices6,
sum(if(il0.dist=7 then (il0.numi *il0.totpc1* il0.difrate) else 0 ) ) as Pices7,
sum(if(il0.dist=8 then (il0.numi *il0.totpc1* il0.difrate) else 0 ) ) as Pices8,
sum(if(il0.dist=9 then (il0.numi *il0.totpc1* il0.difrate) else 0 ) ) as Pices9,
sum(if(il0.dist=10 then (il0.numi *il0.totpc1* il0.difrate) else 0 ) ) as Pices10,
sum(if(length(i0.conv) >1 then (il0.numi *il0.totpc1* il0.difrate) else 0 ) ) as Totalpc,
'' as dateAlfa1
from
inv as i0  inner join invl as il0 on (i0.num=il0.num)
where i0.date >= '2020-01-01' and
i0.ddate < '2099-12-31'
and numi is not null
group by i0.ddate;
select DDate, Pices1, Pices2, Totalpc from countpc order by DDate;
